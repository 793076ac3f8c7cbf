// Verification, warm-up and the version runs of BundledToolsManager.
#include "social/BundledToolsManager.h"

#include "foundation/HandledErrorReporter.h"
#include "foundation/PerformanceMetrics.h"
#include "social/MediaToolPaths.h"

#include <QFileInfo>

#include <thread>

void BundledToolsManager::verifyToolsInBackground()
{
    {
        // Checked with the count under one lock: a quit that waits for the
        // background work either sees this pass or makes it refuse to start.
        std::lock_guard lock(m_backgroundMutex);
        if (m_stopping.stop_requested())
            return;
        ++m_backgroundRuns;
    }
    // A thread of its own rather than a pool worker: a tool that hangs holds it
    // for up to the version-run limit per candidate.
    std::thread([this] {
        verifyTools();
        std::lock_guard lock(m_backgroundMutex);
        --m_backgroundRuns;
        m_backgroundDone.notify_all();
    }).detach();
}

void BundledToolsManager::waitForBackgroundWork()
{
    std::unique_lock lock(m_backgroundMutex);
    m_backgroundDone.wait(lock, [this] { return m_backgroundRuns == 0; });
}

void BundledToolsManager::verifyTools()
{
    QSet<QString> justRun;
    for (const QString &tool : MediaToolPaths::managedToolNames()) {
        if (const std::optional<QString> proven = isFingerprintCurrent(tool)) {
            setVerifiedPath(tool, proven);
            continue;
        }
        justRun.insert(tool);
        const double started = PerformanceMetrics::uptime();
        const std::optional<QString> found = firstRunningCandidate(tool);
        // A stop (quit) fails every run: nothing was learned about the tool.
        if (m_stopping.stop_requested())
            return;
        setVerifiedPath(tool, found);
        recordFingerprint(found, tool);
        PerformanceMetrics::logDuration(QStringLiteral("tool.verify.") + tool, PerformanceMetrics::uptime() - started);
        if (!found)
            HandledErrorReporter::captureMessage(QStringLiteral("Ferramenta de mídia não executável"), ReportLevel::error,
                                                 {{QStringLiteral("tool"), tool}});
    }
    discardLeftoverBackupOnceProven();
    warmUpYtDlp(justRun);
}

void BundledToolsManager::discardLeftoverBackupOnceProven()
{
    if (cachedVerifiedPath(MediaToolPaths::ytDlp) != managedToolPath(MediaToolPaths::ytDlp))
        return;
    // Held by every update for as long as its backup is needed: taken at once,
    // no update of this process is under way and the backup is a killed one's.
    const ToolFileLocks::Exclusive hold =
        m_fileLocks.holdForReplacement(MediaToolPaths::ytDlp, std::chrono::milliseconds(0));
    if (hold.owns_lock() && isLeftoverBackup())
        QFile::remove(backupPath());
}

void BundledToolsManager::warmUpYtDlp(const QSet<QString> &justRun)
{
    std::optional<QString> path;
    {
        std::lock_guard lock(m_warmUpLock);
        if (m_didWarmUpYtDlp || justRun.contains(MediaToolPaths::ytDlp))
            return;
        path = cachedVerifiedPath(MediaToolPaths::ytDlp);
        if (!path)
            return;
        m_didWarmUpYtDlp = true;
    }
    // The first run of a Python program after boot reads it from disk; the
    // user's first download should not pay for that.
    const double started = PerformanceMetrics::uptime();
    runsSuccessfully(*path, MediaToolPaths::ytDlp, ToolPriority::background);
    PerformanceMetrics::logDuration(QStringLiteral("tool.warmup.yt-dlp"), PerformanceMetrics::uptime() - started);
}

std::optional<QString> BundledToolsManager::firstRunningCandidate(const QString &tool)
{
    const QString managed = managedToolPath(tool);
    for (const QString &candidate : candidatePaths(tool)) {
        if (runsSuccessfully(candidate, tool))
            return candidate;
        // A managed copy that exists but does not run (cut short, no longer
        // executable, broken by an update) is replaced before any other
        // candidate may take its place: by the copy that an update killed
        // half-way had backed up (newer than the bundled one), else by the
        // bundled copy.
        if (candidate != managed || !QFileInfo::exists(managed))
            continue;
        for (const Repair from : {Repair::fromLeftoverBackup, Repair::fromBundledCopy}) {
            if (!m_stopping.stop_requested() && repairManagedCopy(tool, from) && runsSuccessfully(managed, tool))
                return managed;
        }
    }
    return std::nullopt;
}

bool BundledToolsManager::runsSuccessfully(const QString &path, const QString &tool, ToolPriority priority)
{
    if (path != managedToolPath(tool))
        return runsSuccessfullyUnheld(path, tool, priority);
    const auto hold = holdForLaunch(tool);
    return runsSuccessfullyUnheld(path, tool, priority);
}

bool BundledToolsManager::runsSuccessfullyUnheld(const QString &path, const QString &tool, ToolPriority priority)
{
    return ToolRuns::runsSuccessfully(path, tool, priority, runContext());
}

std::optional<QString> BundledToolsManager::toolVersion(const QString &path, const QString &tool)
{
    if (path != managedToolPath(tool))
        return ToolRuns::toolVersion(path, tool, runContext());
    const auto hold = holdForLaunch(tool);
    return ToolRuns::toolVersion(path, tool, runContext());
}

std::vector<ToolHealth> BundledToolsManager::checkTools()
{
    std::vector<ToolHealth> health;
    for (const QString &tool : MediaToolPaths::managedToolNames()) {
        const std::optional<QString> found = firstRunningCandidate(tool);
        if (m_stopping.stop_requested())
            return health;
        setVerifiedPath(tool, found);
        recordFingerprint(found, tool);
        if (found)
            health.push_back({tool, *found, toolVersion(*found, tool)});
        else
            health.push_back({tool, toolPath(tool), std::nullopt});
    }
    return health;
}
