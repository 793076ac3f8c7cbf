#pragma once

#include "foundation/PendingTransfer.h"
#include "transfers/InterruptedTransfers.h"

#include <QList>

#include <QCoro/QCoroTask>

class PendingTransferQueue;
struct ShellServices;

// Turns the pending-transfer records back into work. Each time the main window
// comes on screen the paused records go back into their queues, still paused,
// and the records left over from an earlier run (interrupted, failed or
// waiting) are counted and offered with a notification. "Retomar tudo" restarts
// those that can run: with a direct link, or of an account still signed in.
//
// A record that a live task of a queue holds is work in progress, not a
// leftover: it is never counted, resumed or discarded here, so reopening the
// window while transfers run does not offer them, and "Descartar" does not drop
// the records of running transfers. Main thread only.
class TransferResumeCoordinator : public InterruptedTransfers {
    Q_OBJECT
public:
    explicit TransferResumeCoordinator(ShellServices &services, QObject *parent = nullptr);

    int pendingCount() const override { return m_pendingCount; }
    void setPendingCount(int count);

    // Recreates the paused records as paused tasks; returns how many the queues
    // accepted (those they already hold are refused, so a second call adds none).
    int restorePausedTransfers(const QList<PendingTransfer> &records);

    // Reads the store off the main thread, then publishes the number of
    // leftovers and posts the prompt; with none, nothing changes.
    QCoro::Task<> refreshPendingPrompt();

    // Restarts the leftovers that can run and publishes how many remain.
    Q_INVOKABLE void resumeAll() override;

    // The prompt's "Descartar": drops the leftover records (paused ones and those of
    // live tasks stay) and the count goes to 0.
    Q_INVOKABLE void discardInterrupted() override;

private:
    PendingTransferQueue &queueFor(const PendingTransfer &record) const;
    bool isLive(const PendingTransfer &record) const;
    // Records not paused and not held by a live task, in store order.
    QList<PendingTransfer> leftovers(const QList<PendingTransfer> &records) const;

    ShellServices &m_services;
    int m_pendingCount = 0;
};
