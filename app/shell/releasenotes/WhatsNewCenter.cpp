/*
 * Keeps the build's notes apart from the presented ones: showing copies the first into the second,
 * and closing clears only the second. The last seen version is written to the settings on
 * dismissal or before onboarding is completed, not when the notes appear.
 */
#include "shell/releasenotes/WhatsNewCenter.h"

#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/update/VersionOrder.h"

#include <QVariantMap>

WhatsNewCenter::WhatsNewCenter(std::optional<WhatsNew> notes, QObject *parent)
    : QObject(parent)
    , m_notes(std::move(notes))
{
}

WhatsNewCenter &WhatsNewCenter::shared()
{
    // Allocated once and not deleted, so no destructor runs during static teardown at exit.
    static WhatsNewCenter *center = new WhatsNewCenter(WhatsNew::current());
    return *center;
}

void WhatsNewCenter::setPresented(std::optional<WhatsNew> notes)
{
    if (notes == m_presented)
        return;
    m_presented = std::move(notes);
    Q_EMIT presentedChanged();
}

void WhatsNewCenter::checkAndPresent(bool onboardingCompleted, UserDefaults &defaults)
{
    if (!m_notes)
        return;
    if (!onboardingCompleted) {
        defaults.setString(SettingKeys::whatsNewLastSeenVersion, m_notes->version);
        return;
    }
    const std::optional<QString> seen = defaults.string(SettingKeys::whatsNewLastSeenVersion);
    // The order is numeric: a stored 1.9 is older than 1.10, though it sorts after it as text. An
    // equal or newer stored version shows nothing.
    if (!seen || VersionOrder::compare(*seen, m_notes->version) < 0)
        setPresented(m_notes);
}

void WhatsNewCenter::dismiss(UserDefaults &defaults)
{
    // The version must be stored before setPresented() clears m_presented, which holds it.
    if (m_presented)
        defaults.setString(SettingKeys::whatsNewLastSeenVersion, m_presented->version);
    setPresented(std::nullopt);
}

void WhatsNewCenter::setOpenClaudeSettings(bool on)
{
    if (on == m_openClaudeSettings)
        return;
    m_openClaudeSettings = on;
    Q_EMIT openClaudeSettingsChanged();
}

QVariantList WhatsNewCenter::features() const
{
    QVariantList list;
    if (!m_presented)
        return list;
    for (const WhatsNew::Feature &feature : m_presented->features)
        list.append(QVariantMap{{QStringLiteral("icon"), feature.icon},
                                {QStringLiteral("title"), feature.title},
                                {QStringLiteral("text"), feature.text}});
    return list;
}

#include "moc_WhatsNewCenter.cpp"
