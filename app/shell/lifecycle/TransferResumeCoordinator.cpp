#include "shell/lifecycle/TransferResumeCoordinator.h"

#include "foundation/concurrency/RunOn.h"
#include "foundation/NotificationManager.h"
#include "foundation/PendingTransferQueue.h"
#include "foundation/TransferPersistenceStore.h"
#include "shell/services/ShellServices.h"
#include "shell/services/SignInState.h"

#include <QPointer>
#include <QSet>

TransferResumeCoordinator::TransferResumeCoordinator(ShellServices &services, QObject *parent)
    : InterruptedTransfers(parent), m_services(services)
{
}

void TransferResumeCoordinator::setPendingCount(int count)
{
    if (m_pendingCount == count)
        return;
    m_pendingCount = count;
    Q_EMIT pendingCountChanged();
}

PendingTransferQueue &TransferResumeCoordinator::queueFor(const PendingTransfer &record) const
{
    return record.type == PendingTransfer::TransferType::upload ? *m_services.uploads : *m_services.downloads;
}

bool TransferResumeCoordinator::isLive(const PendingTransfer &record) const
{
    return m_services.downloads->holdsTransfer(record.id) || m_services.uploads->holdsTransfer(record.id);
}

QList<PendingTransfer> TransferResumeCoordinator::leftovers(const QList<PendingTransfer> &records) const
{
    QList<PendingTransfer> result;
    for (const PendingTransfer &record : records) {
        if (record.status != PendingTransfer::PendingStatus::paused && !isLive(record))
            result.append(record);
    }
    return result;
}

int TransferResumeCoordinator::restorePausedTransfers(const QList<PendingTransfer> &records)
{
    int accepted = 0;
    for (const PendingTransfer &record : records) {
        if (record.status != PendingTransfer::PendingStatus::paused)
            continue;
        if (queueFor(record).restorePending(record))
            ++accepted;
    }
    return accepted;
}

QCoro::Task<> TransferResumeCoordinator::refreshPendingPrompt()
{
    TransferPersistenceStore *store = m_services.pendingTransfers;
    QPointer<TransferResumeCoordinator> self(this);
    auto copyNotPaused = [store] {
        QList<PendingTransfer> kept;
        for (const PendingTransfer &record : store->allTransfers()) {
            if (record.status != PendingTransfer::PendingStatus::paused)
                kept.append(record);
        }
        return kept;
    };
    auto copying = Async::runOnWorker(std::move(copyNotPaused));
    const std::optional<QList<PendingTransfer>> notPaused = co_await copying;
    if (!self || !notPaused)
        co_return;
    // Back on the main thread, where the queues tell which records they hold.
    const int count = int(leftovers(*notPaused).size());
    if (count == 0)
        co_return;
    setPendingCount(count);
    m_services.notifications->notifyPendingTransfers(count);
}

void TransferResumeCoordinator::resumeAll()
{
    const QList<PendingTransfer> candidates = leftovers(m_services.pendingTransfers->allTransfers());
    QSet<QString> signedIn;
    for (const QString &email : m_services.signIn->accountEmails())
        signedIn.insert(email.toLower());
    m_services.clearConflictSessionDefault();

    int accepted = 0;
    for (const PendingTransfer &record : candidates) {
        const bool eligible = record.directDownloadURL.has_value() || signedIn.contains(record.accountEmail.toLower());
        if (eligible && queueFor(record).restorePending(record))
            ++accepted;
    }
    setPendingCount(int(candidates.size()) - accepted);
}

void TransferResumeCoordinator::discardInterrupted()
{
    for (const PendingTransfer &record : leftovers(m_services.pendingTransfers->allTransfers()))
        m_services.pendingTransfers->remove(record.id);
    setPendingCount(0);
}

#include "moc_TransferResumeCoordinator.cpp"
