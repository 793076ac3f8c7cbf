#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <stop_token>

// The quota task of the "Conta" section: each time the section comes on screen
// (`shown` turns true) it asks for the storage quota once; when it leaves the
// screen (`shown` false: another section, or the whole settings view out of
// sight) or goes away, the refresh under way is stopped. Main thread.
class SettingsQuotaTask : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)

public:
    explicit SettingsQuotaTask(QObject *parent = nullptr);
    ~SettingsQuotaTask() override;

    bool shown() const { return m_shown; }
    void setShown(bool shown);

Q_SIGNALS:
    void shownChanged();

private:
    bool m_shown = false;
    std::stop_source m_refresh;
};
