#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <memory>

// One running instance per user. The first launch owns the name
// com.brenvald.KoviRadurevavaV2 on the session bus and answers the standard
// org.freedesktop.Application interface there; a later launch hands its URLs
// (Open) or a plain activation (Activate) to that owner and ends. Calls are
// taken only from processes of the same user, and only URLs of the
// application's scheme go on; the rest is refused with a log line.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("com.brenvald.KoviRadurevavaV2");
    static inline const QString objectPath = QStringLiteral("/com/brenvald/KoviRadurevavaV2");
    static inline const QString interfaceName = QStringLiteral("org.freedesktop.Application");

    enum class Outcome {
        primary,     // this process is the instance
        handedOff,   // another instance took the request
        unavailable, // no session bus: run alone
        noAnswer,    // another instance owns the name but did not answer in time
    };

    explicit SingleInstance(QDBusConnection bus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the instance, or hands `uris` (none: just show the window) to the
    // one that runs. Waits at most `timeout` for that instance's answer.
    Outcome claimOrHandOff(const QStringList &uris,
                           std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    // The launch environment's activation token, for the instance that raises its
    // window ("activation-token" and "desktop-startup-id" of the platform data).
    static QVariantMap platformData();

Q_SIGNALS:
    // Show and raise the main window.
    void activationRequested(const QVariantMap &platformData);
    // One URL of the application's scheme, handed over by another launch.
    void urlReceived(const QUrl &url);

private:
    friend class ApplicationBusObject;
    void deliver(const QStringList &uris, const QVariantMap &platformData);
    bool callerIsSameUser(const QDBusContext &context) const;

    QDBusConnection m_bus;
    std::unique_ptr<QObject> m_busObject;
    bool m_ownsName = false;
};
