#pragma once

#include "shell/update/UpdateFeed.h"

#include <chrono>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class CrashReporter;
class HttpSession;

// The application's update checker. It reads one feed (a URL from the
// configuration, none by default, so it never calls out unless told to), tells
// the user when a newer version exists, and on "Instalar" downloads the package,
// checks its Ed25519 signature against the public key built into the program,
// and only then hands the verified package to the system's package installer.
// Nothing downloaded is opened, installed or run unless it verifies.
//
// Around an install that needs an administrator it tags the crash reporter's
// scope, leaves a breadcrumb, warns the user once per version and holds app-hang
// tracking paused until the update cycle ends. Main thread only.
class UpdaterService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application has one update service.")
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(QString phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString message READ message NOTIFY phaseChanged)
    Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY phaseChanged)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY phaseChanged)
    Q_PROPERTY(QString passwordWarning READ passwordWarning NOTIFY phaseChanged)
public:
    struct Config {
        QUrl feedURL;               // empty: no updates at all
        QByteArray publicKeyBase64; // empty: nothing can verify, so no updates
        QString currentVersion;
        QString installLocation;    // the installed program file
        QString downloadDirectory;  // where packages wait while they are checked
        HttpSession *session = nullptr;
        std::chrono::seconds feedTimeout{30}; // the whole feed request, answer included
        // Hands a verified package to the system's installer; false when it could not.
        std::function<bool(const QString &packagePath)> openInstaller;
    };

    // The choice the user makes on an offered update.
    enum class Choice { install, dismiss };

    // The feed from the configuration ("UpdateFeedURL"), the built-in key, this
    // version, and the system's installer through xdg-open.
    static Config defaultConfig();

    UpdaterService(Config config, CrashReporter &reporter, QObject *parent = nullptr);
    ~UpdaterService() override;

    bool canCheckForUpdates() const;
    // "idle", "checking", "upToDate", "available", "passwordWarning",
    // "downloading", "verifying", "handedOff" or "failed".
    QString phase() const { return m_phase; }
    QString message() const { return m_message; }
    QString availableVersion() const { return m_offer ? m_offer->version : QString(); }
    QString releaseNotes() const { return m_offer ? m_offer->notes : QString(); }
    QString passwordWarning() const { return m_passwordWarning; }

    // The manual check of the menu item.
    Q_INVOKABLE void checkForUpdates();
    // The answers of the update dialog.
    Q_INVOKABLE void installUpdate();
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void acknowledgePasswordWarning();
    // The dialog was closed: a finished or failed cycle goes back to idle.
    Q_INVOKABLE void closeDialog();

    // The steps of an update cycle.
    void userDidMakeChoice(Choice choice, const QString &version);
    void willExtractUpdate(const QString &version);
    void didAbortWithError();
    void didFinishUpdateCycle();

    bool pausedHangTrackingForUpdate() const { return m_pausedHangTrackingForUpdate; }
    std::optional<QString> warnedAboutPasswordForVersion() const { return m_warnedAboutPasswordForVersion; }

    // True when an install into `installLocation` needs an administrator: its
    // folder or the file itself is not writable by this user, or it belongs to
    // another user. Unreadable attributes count as not needing one.
    static bool installNeedsAdministrator(const QString &installLocation);
    static QString passwordWarningText(const QString &folderPath);

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void phaseChanged();

private:
    QCoro::Task<> runCheck();
    QCoro::Task<> runInstall(UpdateFeed offer);
    void setPhase(const QString &phase, const QString &message = {});
    void logUpdateStart(const QString &version);
    // True when the warning is now shown and the install waits for it.
    bool warnIfPasswordNeeded(const QString &version);
    void resumeHangTrackingIfPaused();

    Config m_config;
    CrashReporter &m_reporter;
    QString m_phase = QStringLiteral("idle");
    QString m_message;
    QString m_passwordWarning;
    std::optional<UpdateFeed> m_offer;
    bool m_busy = false;
    bool m_pausedHangTrackingForUpdate = false;
    std::optional<QString> m_warnedAboutPasswordForVersion;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
