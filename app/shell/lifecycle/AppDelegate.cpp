#include "shell/lifecycle/AppDelegate.h"

#include "browser/ThumbnailPruner.h"
#include "foundation/concurrency/DetachedWorkGate.h"
#include "foundation/concurrency/WorkerPool.h"
#include "foundation/HistoryStore.h"
#include "foundation/NotificationManager.h"
#include "foundation/PendingTransferQueue.h"
#include "foundation/TransferPersistenceStore.h"
#include "shell/lifecycle/ShellLog.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "shell/services/ShellServices.h"
#include "shell/services/SocialQueue.h"

#include <QElapsedTimer>

AppDelegate::AppDelegate(ShellServices &services, TransferResumeCoordinator &resume, QObject *parent)
    : QObject(parent), m_services(services), m_resume(resume), m_workerGate(std::make_shared<DetachedWorkGate>())
{
}

AppDelegate::~AppDelegate()
{
    m_workerGate->closeAndWait();
}

void AppDelegate::finishLaunching()
{
    if (!m_listening) {
        m_listening = true;
        connect(m_services.notifications, &NotificationManager::notificationResponse, this,
                &AppDelegate::handleNotificationResponse);
    }
    NotificationManager *notifications = m_services.notifications;
    QMetaObject::invokeMethod(
        this,
        [notifications] {
            notifications->registerCategories();
            if (notifications->notificationsEnabled())
                notifications->requestAuthorization();
        },
        Qt::QueuedConnection);
    ThumbnailPruner *thumbnails = m_services.thumbnails;
    WorkerPool::shared().post(DetachedWorkGate::guarded(
        m_workerGate, [thumbnails] { thumbnails->pruneDiskCache(thumbnailMaxAgeDays); }));
}

void AppDelegate::step(const QString &name, const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    qCDebug(koviShellLog, "quit flush: %s (%lld ms)", qUtf8Printable(name), static_cast<long long>(timer.elapsed()));
    Q_EMIT flushStepFinished(name);
}

void AppDelegate::flushBeforeTermination()
{
    ShellServices &s = m_services;
    qCInfo(koviShellLog, "quit flush started");
    step(QStringLiteral("downloads"), [&] { s.downloads->checkpointActiveTransfers(); });
    step(QStringLiteral("uploads"), [&] { s.uploads->checkpointActiveTransfers(); });
    // The checkpoints write the records they touch; this also writes a change made
    // just before quitting that no queue has written yet.
    step(QStringLiteral("pending"), [&] { s.pendingTransfers->flushSynchronously(); });
    step(QStringLiteral("social"), [&] { s.social->flushDownloadList(); });
    // The history store writes only when its first load has finished, or when
    // entries were added or cleared before it did (it then merges the load first):
    // a history that was never read is never overwritten.
    step(QStringLiteral("history"), [&] { s.history->flushSynchronously(); });
    step(QStringLiteral("statuses"), [&] { s.externalStatuses->flushStatuses(); });
    step(QStringLiteral("preferences"), [&] { s.flushPreferences(); });
    step(QStringLiteral("children"), [&] {
        s.social->stopChildProcesses();
        s.mediaTools->stopChildProcesses();
    });
    qCInfo(koviShellLog, "quit flush finished");
}

void AppDelegate::mainWindowHiddenWhileTransfersRun()
{
    m_services.notifications->notifyRunningInBackground();
}

void AppDelegate::mainWindowShown()
{
    m_services.notifications->withdrawRunningInBackground();
}

void AppDelegate::handleNotificationResponse(const QString &categoryIdentifier, const QString &actionIdentifier)
{
    if (categoryIdentifier == NotificationManager::backgroundTransfersCategory) {
        if ((actionIdentifier == NotificationManager::showWindowAction
             || actionIdentifier == NotificationManager::defaultAction)
            && m_raiseMainWindow)
            m_raiseMainWindow();
        return;
    }
    if (categoryIdentifier != NotificationManager::pendingTransfersCategory)
        return;
    if (actionIdentifier == NotificationManager::resumeAllAction
        || actionIdentifier == NotificationManager::defaultAction) {
        // "Retomar tudo" brings the application to the front, as a click on the notice does.
        if (m_raiseMainWindow)
            m_raiseMainWindow();
        m_resume.resumeAll();
    } else if (actionIdentifier == NotificationManager::dismissAction) {
        m_resume.discardInterrupted();
    }
}

#include "moc_AppDelegate.cpp"
