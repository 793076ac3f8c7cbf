#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class DetachedWorkGate;
class TransferResumeCoordinator;
struct ShellServices;

// The moments of the application's life that the windows do not cover: the end
// of launching, the notification answers, and the ordered flush before the
// process ends. The flush runs for every way out (quit, SIGTERM, SIGINT, SIGHUP,
// session logout) and may run more than once (a logout that is cancelled, then
// a quit): every step writes the current state again.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate(ShellServices &services, TransferResumeCoordinator &resume, QObject *parent = nullptr);
    // Waits for the pruning in progress; a pruning that has not started yet never does.
    ~AppDelegate() override;

    // After launch: listen to notification answers, register the prompt's
    // category, check the notification service when notifications are on, and
    // prune old thumbnails on a worker. Returns at once.
    void finishLaunching();

    // Before the process ends, on the main thread, each step finished before the
    // next: download and upload checkpoints, the pending-transfer file, the social
    // list, the history (only once its first load finished, or when changes
    // were made before it did), the status file, the settings file; then the
    // child processes of the social queue are stopped.
    void flushBeforeTermination();

    // The user's answer to a notification.
    void handleNotificationResponse(const QString &categoryIdentifier, const QString &actionIdentifier);

    // The main window hid because transfers still run: with no dock on the
    // desktop, a notice is the only sign that the application goes on; answering
    // it brings the window back.
    void mainWindowHiddenWhileTransfersRun();
    // The main window is on screen (again): the notice has nothing left to say.
    void mainWindowShown();

    // Brings the main window to the front (set by whoever owns the window).
    void setRaiseMainWindow(std::function<void()> raise) { m_raiseMainWindow = std::move(raise); }

    // Days after which thumbnails are pruned at launch.
    static constexpr int thumbnailMaxAgeDays = 7;

Q_SIGNALS:
    // One signal per finished flush step ("downloads", "uploads", "pending",
    // "social", "history", "statuses", "preferences", "children"), in order.
    void flushStepFinished(const QString &step);

private:
    void step(const QString &name, const std::function<void()> &work);

    ShellServices &m_services;
    TransferResumeCoordinator &m_resume;
    std::function<void()> m_raiseMainWindow;
    bool m_listening = false;
    // The pruning runs on a shared worker and touches the services' pruner,
    // which may go as soon as this object has.
    std::shared_ptr<DetachedWorkGate> m_workerGate;
};
