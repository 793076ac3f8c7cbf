/*
 * Maps each tool name to one lock, created on first request.
 */
#include "social/ToolFileLocks.h"

std::shared_lock<std::shared_timed_mutex> ToolFileLocks::holdForLaunch(const QString &tool)
{
    return std::shared_lock(lockOf(tool));
}

ToolFileLocks::Exclusive ToolFileLocks::holdForReplacement(const QString &tool, std::chrono::milliseconds wait)
{
    return Exclusive(lockOf(tool), wait);
}

std::shared_timed_mutex &ToolFileLocks::lockOf(const QString &tool)
{
    // Released on return, before the caller waits for the tool's lock, so one tool's wait does not
    // block another's lookup.
    std::lock_guard guard(m_mapMutex);
    std::unique_ptr<std::shared_timed_mutex> &lock = m_locks[tool];
    if (!lock)
        lock = std::make_unique<std::shared_timed_mutex>();
    return *lock;
}
