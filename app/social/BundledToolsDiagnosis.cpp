// The diagnose-and-repair report of BundledToolsManager.
#include "social/BundledToolsManager.h"

#include "foundation/concurrency/RunOn.h"
#include "social/MediaDiagnosisReport.h"
#include "social/MediaToolPaths.h"

QCoro::Task<QString> BundledToolsManager::diagnoseAndRepair()
{
    // Each blocking step on a worker (the copies of provisioning too), so that
    // a caller on the main thread keeps drawing while the tools run.
    const YtDlpUpdateResult update = co_await updateYtDlpAsync(true);
    auto provision = [this] { return provisionToolsIfNeeded(); };
    const std::optional<std::optional<QString>> folderProblem = co_await Async::runOnWorker(provision);
    auto check = [this] { return checkTools(); };
    std::optional<std::vector<ToolHealth>> health = co_await Async::runOnWorker(check);
    co_return MediaDiagnosisReport::compose(update, folderProblem.value_or(std::nullopt),
                                            health.value_or(std::vector<ToolHealth>()),
                                            managedToolPath(MediaToolPaths::ytDlp));
}
