#pragma once

#include "foundation/PendingTransferQueue.h"
#include "foundation/PromptDialogHost.h"

#include <memory>

class DownloadManager;
class ExistingFolderPrompt;
class QQmlEngine;
class QQuickWindow;

// The download side of the running application, made once by main(): the shell's
// pending-transfer work over the download manager (checkpoint at quit, records
// restored at launch, "still running?" when the window closes) and the dialog of
// the existing-folder question over the window.
//
// While it lives it stands in the shell's slot for the download queue; the slot
// gets its previous holder back when it goes. Main thread only.
class DownloadService final : public PendingTransferQueue {
public:
    DownloadService(DownloadManager &manager, ExistingFolderPrompt &prompt, PendingTransferQueue *&shellSlot);
    ~DownloadService() override;
    DownloadService(const DownloadService &) = delete;
    DownloadService &operator=(const DownloadService &) = delete;

    // Shows the existing-folder question's dialog over `window`.
    void hostDialogIn(QQmlEngine &engine, QQuickWindow &window);
    // The dialog, made at the first question after hostDialogIn; null before.
    QObject *dialog() const { return m_dialogHost.dialog(); }

    // PendingTransferQueue
    void checkpointActiveTransfers() override;
    bool restorePending(const PendingTransfer &record) override;
    bool holdsTransfer(const QUuid &id) const override;
    bool hasActiveTransfers() const override;

private:
    DownloadManager &m_manager;
    PromptDialogHost m_dialogHost;
    PendingTransferQueue *&m_shellSlot;
    PendingTransferQueue *m_previousInSlot;
};
