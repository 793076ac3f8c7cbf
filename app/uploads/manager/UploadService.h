#pragma once

#include "foundation/PendingTransferQueue.h"
#include "foundation/PromptDialogHost.h"
#include "uploads/manager/FolderConflictPrompt.h"
#include "uploads/manager/UploadQueue.h"
#include "uploads/manager/UploadTaskListModel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlEngine;
class QQuickWindow;

// The upload subsystem of the running application, made once by main(): the one
// UploadQueue (built over the application's shared services), its list model for
// the transfers panel, the question "Pasta já existe no Drive" with its dialog,
// and the upload side of the shell's pending-transfer work (checkpoint at quit,
// records restored at launch).
//
// While it lives it stands in the shell's slot for the upload queue, and
// current() gives it to the views and doors that need the queue (the transfers
// panel, the browser's uploads); both go back when it goes, after every run of
// the queue has stopped. Main thread only.
class UploadService final : public QObject, public PendingTransferQueue
{
    Q_OBJECT
    Q_PROPERTY(UploadTaskListModel *tasks READ taskList CONSTANT)
    Q_PROPERTY(FolderConflictPrompt *folderConflictPrompt READ folderConflictPrompt CONSTANT)
public:
    // The application's queue over its shared services, registered in `shellSlot`.
    explicit UploadService(PendingTransferQueue *&shellSlot, QObject *parent = nullptr);
    // A queue built from `setup` (tests); registered in `shellSlot` when one is given.
    UploadService(UploadQueue::Setup setup, PendingTransferQueue **shellSlot, QObject *parent = nullptr);
    ~UploadService() override;

    // The service main() made, or null before and after it lives.
    static UploadService *current();
    // The setup over AuthManager, ConflictCoordinator, UserDefaults, the pending
    // transfer store and UploadServices::live().
    static UploadQueue::Setup liveSetup();

    UploadQueue &queue() { return *m_queue; }
    UploadManager &manager() { return m_queue->manager(); }
    UploadTaskListModel *taskList() { return m_taskList.get(); }
    FolderConflictPrompt *folderConflictPrompt() { return m_prompt.get(); }

    // Shows the folder question's dialog, made by `engine`, over `window`'s
    // content; one dialog for the life of the service (a second call moves it).
    void hostDialogIn(QQmlEngine &engine, QQuickWindow &window);
    // The dialog hostDialogIn made at the first question, or null.
    QObject *dialog() const { return m_dialogHost ? m_dialogHost->dialog() : nullptr; }

    // PendingTransferQueue
    void checkpointActiveTransfers() override;
    bool restorePending(const PendingTransfer &record) override;
    bool holdsTransfer(const QUuid &id) const override;
    bool hasActiveTransfers() const override;

private:
    std::unique_ptr<UploadQueue> m_queue;
    std::unique_ptr<UploadTaskListModel> m_taskList;
    std::unique_ptr<FolderConflictPrompt> m_prompt;
    std::unique_ptr<PromptDialogHost> m_dialogHost;
    PendingTransferQueue **m_shellSlot = nullptr;
    PendingTransferQueue *m_previousInSlot = nullptr;
};
