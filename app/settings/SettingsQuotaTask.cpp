/*
 * Ties one quota refresh to the time the section is visible, cancelling it through a stop token.
 */
#include "settings/SettingsQuotaTask.h"

#include "settings/SettingsContext.h"

SettingsQuotaTask::SettingsQuotaTask(QObject *parent) : QObject(parent) {}

SettingsQuotaTask::~SettingsQuotaTask()
{
    m_refresh.request_stop();
}

void SettingsQuotaTask::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    m_refresh.request_stop();
    if (shown) {
        // A stop request cannot be undone, so each showing needs a fresh source.
        m_refresh = std::stop_source();
        SettingsContext::instance()->refreshQuota(m_refresh.get_token());
    }
    Q_EMIT shownChanged();
}

#include "moc_SettingsQuotaTask.cpp"
