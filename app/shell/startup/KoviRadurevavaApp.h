#pragma once

#include "foundation/CrashReporter.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AppDelegate;
class DetachedWorkGate;
class QQuickWindow;
class SleepWakeWatcher;
class TransferResumeCoordinator;
class UpdaterService;
struct ShellServices;

// The application's start-up sequence and the steps run when the main window
// comes on screen. start() runs once on the main thread before any window
// exists, strictly in this order: the delegate, the update service, the crash
// reporter (with its event filter), app-hang tracking paused, the launch
// transaction, the shared URL cache, the social queue with the interrupted
// status records, the control socket when it is on, the launch maintenance on a
// worker, and the wake-from-sleep observer. Every step is announced through
// `onStep` (and the lifecycle log), so the order can be followed.
class KoviRadurevavaApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The bus on which logind announces sleep; absent: the system bus.
        std::optional<QDBusConnection> systemBus;
        // Runs work away from the main thread; absent: the shared worker pool.
        std::function<void(std::function<void()>)> detach;
        // The update service's settings; absent: the configuration's.
        std::function<std::unique_ptr<UpdaterService>(CrashReporter &)> makeUpdater;
        // Called with the name of each start-up and maintenance step as it runs
        // (maintenance steps on the worker that runs them).
        std::function<void(const QString &step)> onStep;
        // The launch maintenance waits for the main window's first frame, so the
        // tools' checks and copies do not compete with the first screen.
        bool maintenanceAfterFirstFrame = false;
    };

    KoviRadurevavaApp(ShellServices &services, Options options, QObject *parent = nullptr);
    ~KoviRadurevavaApp() override;

    void start();

    AppDelegate &appDelegate() { return *m_delegate; }
    TransferResumeCoordinator &resumeCoordinator() { return *m_resume; }
    UpdaterService &updater() { return *m_updater; }

    // Runs each time the main window's content comes on screen: a first task
    // restores the paused transfers and starts the pending count; a second one
    // marks the first frame and resumes app-hang tracking. With a window, the
    // second task waits for the window's next frame on screen.
    void mainWindowAppeared(QQuickWindow *window = nullptr);

    // One task per URL of the application's scheme, handed to the URL intake.
    void handleOpenURL(const QUrl &url);

    static void configureCrashReporter(CrashReporterOptions &options);
    // The event filter: drops server failures (5xx) and strips personal data.
    static std::optional<CrashEvent> filterCrashEvent(CrashEvent event);

    // The launch housekeeping (on a worker): social folders, keyring settings,
    // media tools, the yt-dlp update check, the tools' verification and the
    // working files that earlier runs' downloads left behind.
    void startupMaintenance();
    // On waking from sleep: the yt-dlp update check (at most daily, unforced).
    void observeWake();

private:
    void announce(const QString &step);
    // The default download folder and the one the user chose.
    void sweepStoreLeftoversAtLaunch();
    QStringList downloadFolders() const;
    QStringList downloadFoldersToSweep() const;
    void firstFrameShown();
    void startMaintenance();
    // Work on another thread that may read this object: its destructor waits for it.
    void runDetached(std::function<void()> work);

    ShellServices &m_services;
    Options m_options;
    std::unique_ptr<TransferResumeCoordinator> m_resume;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<UpdaterService> m_updater;
    std::unique_ptr<SleepWakeWatcher> m_wakeWatcher;
    bool m_started = false;
    bool m_maintenanceWaitsForFirstFrame = false;
    std::shared_ptr<DetachedWorkGate> m_detachedWork;
};
