/*
 * Assembles the upload queue, its list model and the folder question, and answers the shell's
 * calls through the UploadManager inside the queue. Construction connects the question to the
 * folder runner before the object enters the shell slot and g_current. Destruction withdraws from
 * both first, then takes the parts down in dependency order with the queue last.
 */
#include "uploads/manager/UploadService.h"

#include "accounts/AuthManager.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"

#include <algorithm>

#include <QQmlEngine>
#include <QQuickWindow>

namespace {

UploadService *g_current = nullptr;

}

// The lambdas ask the shared AuthManager at each call, so an account that signs in or out later is
// seen without a new setup. With no current account the email is an empty string.
UploadQueue::Setup UploadService::liveSetup()
{
    AuthManager &auth = AuthManager::shared();
    UploadManager::Dependencies dependencies{
        TransferPersistenceStore::shared(),
        auth,
        ConflictCoordinator::shared(),
        UserDefaults::shared(),
        [&auth] { return auth.needsDriveAuthorizationUpgrade(); },
        [&auth] { return auth.currentEmail().value_or(QString()); },
        [&auth] {
            QStringList emails;
            for (const Account &account : auth.accounts())
                emails.append(account.email);
            return emails;
        }};
    return UploadQueue::Setup{dependencies, UploadServices::live(), DriveUploadProtocol::defaultSessions()};
}

UploadService::UploadService(PendingTransferQueue *&shellSlot, QObject *parent)
    : UploadService(liveSetup(), &shellSlot, parent)
{
}

UploadService::UploadService(UploadQueue::Setup setup, PendingTransferQueue **shellSlot, QObject *parent)
    : QObject(parent),
      m_queue(std::make_unique<UploadQueue>(std::move(setup))),
      m_taskList(std::make_unique<UploadTaskListModel>(m_queue->manager())),
      m_prompt(std::make_unique<FolderConflictPrompt>()),
      m_shellSlot(shellSlot)
{
    m_queue->folderRunner().setAskFolderConflictChoice(m_prompt->asker());
    if (m_shellSlot) {
        m_previousInSlot = *m_shellSlot;
        *m_shellSlot = this;
    }
    g_current = this;
}

UploadService::~UploadService()
{
    // Cleared only while it still points here: if a second service was made later, destroying the
    // first leaves the second as current.
    if (g_current == this)
        g_current = nullptr;
    if (m_shellSlot && *m_shellSlot == this)
        *m_shellSlot = m_previousInSlot;
    // The dialog host was given the prompt as a raw pointer, so it goes before the prompt.
    m_dialogHost.reset();
    // Folder runs waiting on the question end as cancelled before the queue stops them.
    m_prompt.reset();
    m_taskList.reset();
    m_queue.reset();
}

UploadService *UploadService::current()
{
    return g_current;
}

void UploadService::hostDialogIn(QQmlEngine &engine, QQuickWindow &window)
{
    if (!m_dialogHost)
        m_dialogHost = std::make_unique<PromptDialogHost>(QStringLiteral("FolderExistsDialog.qml"), m_prompt.get(), "shown");
    m_dialogHost->hostIn(engine, window);
}

void UploadService::checkpointActiveTransfers()
{
    manager().checkpointActiveTransfers();
}

bool UploadService::restorePending(const PendingTransfer &record)
{
    // UploadManager::restorePending looks for no existing task when a record is not paused, so a
    // repeated id is refused here; otherwise two tasks would share it.
    if (record.type != PendingTransfer::TransferType::upload || manager().findTask(record.id))
        return false;
    if (record.status == PendingTransfer::PendingStatus::paused)
        return manager().restorePaused(record);
    return manager().restorePending(record);
}

bool UploadService::holdsTransfer(const QUuid &id) const
{
    return m_queue->manager().findTask(id) != nullptr;
}

bool UploadService::hasActiveTransfers() const
{
    const QList<UploadTask> &tasks = m_queue->manager().tasks();
    return std::any_of(tasks.cbegin(), tasks.cend(), [](const UploadTask &task) { return task.isActive(); });
}

#include "moc_UploadService.cpp"
