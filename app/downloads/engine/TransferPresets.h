#pragma once

#include "foundation/AsyncSemaphore.h"

#include <stop_token>

class UserDefaults;

// How many download connections the process may hold and how many ranges of one
// file run at once, from the transfer preset the user picked; and the two
// process-wide semaphores every download request and folder listing holds a
// permit of.
struct TransferPresetLimits {
    qint64 connectionCap = 12;
    qint64 segmentsPerFile = 4;
    bool operator==(const TransferPresetLimits &) const = default;
};

// The preset's connection cap and parts per file (foundation/TransferPreset.h);
// an absent key or any other text reads as "Rápido". The stored text must match
// exactly, accents and case included (compared in composed form, so that a
// decomposed accent is the same text). Any thread.
TransferPresetLimits transferPresetLimits(const UserDefaults &defaults);

// Connections one folder download may keep open across its files.
qint64 connectionBudget(const UserDefaults &defaults);

// Bounds the connections that carry download data or probe a server; its limit
// follows the preset read at each acquisition.
AsyncSemaphore &globalDownloadSemaphore();
// Bounds concurrent Drive folder-listing requests (6).
AsyncSemaphore &listingSemaphore();

// A permit of globalDownloadSemaphore, after setting its limit to the preset's
// cap: the one way every download request acquires. Empty when `stop` came first.
// Blocking form for worker threads, and the coroutine form.
AsyncSemaphore::Permit acquireDownloadPermitBlocking(const UserDefaults &defaults, std::stop_token stop);
QCoro::Task<AsyncSemaphore::Permit> acquireDownloadPermit(const UserDefaults &defaults, std::stop_token stop);
