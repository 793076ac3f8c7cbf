/*
 * Turns the stored transfer preset into connection limits and hands out the permits that enforce
 * them. Both acquire functions read the preset again and set the shared semaphore's limit before
 * they wait, so a changed preset takes effect at the next acquisition, for the whole process.
 * Folder listings have a semaphore of their own and take nothing from the download limit.
 */
#include "downloads/engine/TransferPresets.h"

#include "foundation/SettingKeys.h"
#include "foundation/TransferPreset.h"
#include "foundation/UserDefaults.h"

#include <algorithm>

TransferPresetLimits transferPresetLimits(const UserDefaults &defaults)
{
    const TransferPresets::Machinery machinery = TransferPresets::machinery(TransferPresets::read(defaults));
    return {machinery.connectionCap, machinery.segmentsPerFile};
}

qint64 connectionBudget(const UserDefaults &defaults)
{
    const TransferPresetLimits limits = transferPresetLimits(defaults);
    const qint64 stored = defaults.integer(SettingKeys::maxConcurrent).value_or(0);
    qint64 perQueue = 0;
    if (stored < 1)
        perQueue = 8;
    else if (stored == 1)
        perQueue = 2;
    else
        perQueue = 2 * std::min<qint64>(stored, 10);
    // The parts per file lift a small share, and the cap has the last word. With a cap of 12 and 4
    // parts, a stored 1 gives 2, lifted to 4; a stored 10 gives 20, cut to 12; an absent value
    // gives 8.
    return std::min(limits.connectionCap, std::max(perQueue, limits.segmentsPerFile));
}

AsyncSemaphore &globalDownloadSemaphore()
{
    // 24 holds only until the first acquire function below replaces it with the preset's cap.
    static AsyncSemaphore semaphore(24);
    return semaphore;
}

AsyncSemaphore &listingSemaphore()
{
    static AsyncSemaphore semaphore(6);
    return semaphore;
}

AsyncSemaphore::Permit acquireDownloadPermitBlocking(const UserDefaults &defaults, std::stop_token stop)
{
    AsyncSemaphore &semaphore = globalDownloadSemaphore();
    // setLimit serves the waiters that now fit, so raising the cap admits them.
    semaphore.setLimit(std::max<qint64>(1, transferPresetLimits(defaults).connectionCap));
    return semaphore.acquireBlocking(QUuid::createUuid(), std::move(stop));
}

QCoro::Task<AsyncSemaphore::Permit> acquireDownloadPermit(const UserDefaults &defaults, std::stop_token stop)
{
    AsyncSemaphore &semaphore = globalDownloadSemaphore();
    // At least 1, since a limit of zero would admit nobody.
    semaphore.setLimit(std::max<qint64>(1, transferPresetLimits(defaults).connectionCap));
    co_return co_await semaphore.acquire(QUuid::createUuid(), std::move(stop));
}
