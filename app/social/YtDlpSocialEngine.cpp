/*
 * Passes the social queue's requests on to one yt-dlp runner and the tools manager, and keeps the
 * process groups that runner starts. The constructor wraps the start callback, so each started
 * group enters a mutex-guarded set from the thread that reports it. At quit, stopChildProcesses
 * copies that set and ends the survivors in steps of growing force.
 */
#include "social/YtDlpSocialEngine.h"

#include "foundation/UserDefaults.h"
#include "social/BundledToolsManager.h"

#include <QElapsedTimer>

#include <csignal>
#include <thread>

#include <sys/types.h>

namespace {

// Signal 0 delivers nothing and only checks for a target. The negative number addresses the whole
// group, so an ffmpeg left behind by an exited yt-dlp still counts as alive.
bool groupAlive(pid_t group)
{
    return ::kill(-group, 0) == 0;
}

}

YtDlpSocialEngine &YtDlpSocialEngine::shared()
{
    static YtDlpSocialEngine *engine = [] {
        YtDlpService::Setup setup;
        setup.tools = &BundledToolsManager::shared();
        setup.defaults = &UserDefaults::shared();
        return new YtDlpSocialEngine(BundledToolsManager::shared(), setup);
    }();
    return *engine;
}

YtDlpSocialEngine::YtDlpSocialEngine(BundledToolsManager &tools, YtDlpService::Setup setup) : m_tools(tools)
{
    std::function<void(pid_t, const QString &)> told = setup.onStarted;
    // The callback shares ownership of the set rather than capturing the engine, so the set lives
    // as long as any copy of the callback does.
    setup.onStarted = [started = m_started, told](pid_t group, const QString &operation) {
        {
            // The inner block ends the lock before the caller's own callback runs; the mutex is
            // not recursive, so a callback that came back to stopChildProcesses under the lock
            // would deadlock.
            std::lock_guard lock(started->mutex);
            // Groups that ended since are forgotten here, so the set stays small.
            for (auto it = started->groups.begin(); it != started->groups.end();)
                it = groupAlive(*it) ? std::next(it) : started->groups.erase(it);
            started->groups.insert(group);
        }
        if (told)
            told(group, operation);
    };
    // The runner takes its setup by value, so the wrapped callback has to be in place before this
    // line.
    m_runner = std::make_unique<YtDlpService>(setup);
}

QCoro::Task<void> YtDlpSocialEngine::updateYtDlp()
{
    co_await m_tools.updateYtDlpAsync(false);
}

QCoro::Task<YtDlpResult<MediaInfo>> YtDlpSocialEngine::fetchInfo(QString text, std::stop_token stop)
{
    co_return co_await m_runner->fetchInfo(std::move(text), stop);
}

QCoro::Task<std::optional<QString>> YtDlpSocialEngine::probeFileName(SocialDownloadItem item, std::stop_token stop)
{
    co_return co_await m_runner->probeFileName(std::move(item), stop);
}

QCoro::Task<YtDlpResult<QString>> YtDlpSocialEngine::download(SocialDownloadItem item,
                                                              std::function<void(const YtDlpProgress &)> onProgress,
                                                              std::stop_token stop)
{
    // The item and the callback are taken by value and so live in the coroutine's frame, not in
    // the caller's variables, until they are moved on.
    co_return co_await m_runner->download(std::move(item), std::move(onProgress), stop);
}

bool YtDlpSocialEngine::isToolAvailable(const QString &tool) const
{
    return m_tools.isToolAvailable(tool);
}

QCoro::Task<void> YtDlpSocialEngine::diagnoseAndRepair()
{
    co_await m_tools.diagnoseAndRepair();
}

// Blocks the calling thread for about five seconds at worst: two before SIGTERM, two after it and
// one after SIGKILL. It returns as soon as no group is left.
void YtDlpSocialEngine::stopChildProcesses()
{
    QSet<pid_t> groups;
    {
        // Working on a copy keeps the mutex free during the waits, so a run starting meanwhile can
        // still register; its group is not in this copy.
        std::lock_guard lock(m_started->mutex);
        groups = m_started->groups;
    }
    // The runs were told to stop already; what still lives after their grace
    // is ended here, whole groups, so no ffmpeg outlives the application.
    const auto waitForGroups = [&groups](int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            bool anyAlive = false;
            for (pid_t group : groups)
                anyAlive = anyAlive || groupAlive(group);
            // Life is checked before the clock, so groups that end during the last sleep still
            // count as ended. The answer is true only when none is left.
            if (!anyAlive || timer.elapsed() >= milliseconds)
                return !anyAlive;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    if (waitForGroups(2000))
        return;
    for (pid_t group : groups)
        ::kill(-group, SIGTERM);
    if (waitForGroups(2000))
        return;
    for (pid_t group : groups)
        ::kill(-group, SIGKILL);
    waitForGroups(1000);
}
