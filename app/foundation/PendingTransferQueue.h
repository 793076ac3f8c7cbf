#pragma once

#include "foundation/PendingTransfer.h"

#include <QUuid>

// What the shell needs of a Drive transfer queue (the download manager and the
// upload manager): record progress at quit, rebuild a persisted transfer, and
// tell whether a transfer is alive in the queue right now. Called on the main
// thread only.
class PendingTransferQueue {
public:
    virtual ~PendingTransferQueue() = default;

    // Stores the bytes of its waiting and running transfers in their pending
    // records (marked interrupted, paused ones excepted) and has the record store
    // write its file before returning.
    virtual void checkpointActiveTransfers() = 0;

    // Recreates one persisted transfer: a paused record stays paused, any other
    // starts under the queue's limit. False when the id is already queued or the
    // record cannot be rebuilt.
    virtual bool restorePending(const PendingTransfer &record) = 0;

    // Whether a task of this queue holds the record's id (queued, running or
    // paused). Records held by a live task are not "interrupted": the prompt must
    // not offer them, and dismissing it must not drop them.
    virtual bool holdsTransfer(const QUuid &id) const = 0;

    // Whether a transfer is waiting or running (closing the window then keeps the
    // process alive instead of stopping the transfer).
    virtual bool hasActiveTransfers() const = 0;
};
