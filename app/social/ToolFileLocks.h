#pragma once

#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

// Keeps a managed tool's file from being replaced under a program started from
// it. yt-dlp's zip application reads its own archive by path while it runs, so
// a copy swapped in under a running download breaks that download, and a launch
// during a replacement could start a half-written file. Launches hold the
// tool's lock shared for as long as the program runs; replacements (provisioning,
// the self-update, its rollback) hold it exclusively and give up after a bounded
// wait rather than stall behind a long download. Any thread may call these.
class ToolFileLocks {
public:
    using Exclusive = std::unique_lock<std::shared_timed_mutex>;

    // Shared: waits while a replacement of `tool` runs (at most one update,
    // minutes), then keeps replacements out until it is released.
    std::shared_lock<std::shared_timed_mutex> holdForLaunch(const QString &tool);

    // Exclusive, or an unlocked lock (owns_lock() false) when launches still
    // hold the tool after `wait`.
    Exclusive holdForReplacement(const QString &tool, std::chrono::milliseconds wait);

private:
    std::shared_timed_mutex &lockOf(const QString &tool);

    std::mutex m_mapMutex; // guards the map; entries live as long as this object
    std::map<QString, std::unique_ptr<std::shared_timed_mutex>> m_locks;
};
