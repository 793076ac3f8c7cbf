/*
 * Runs yt-dlp once and turns the way it ended into either its output or an error. runWithPermit
 * waits for the metadata permit, picks the time limit and hands a blocking job to a pool thread.
 * On that thread runUngated holds the managed program in place, starts it and maps the outcome.
 * runUngated takes no permit itself, so a direct caller blocks its own thread and is not kept
 * apart from other runs.
 */
#include "social/YtDlpService.h"

#include "foundation/concurrency/RunOn.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/UserDefaults.h"
#include "social/BundledToolsManager.h"
#include "social/MediaToolPaths.h"
#include "social/YtDlpFailureText.h"

YtDlpService &YtDlpService::shared()
{
    // A function-local static is built once even when several threads arrive together. The object
    // is never deleted, so no destructor runs at exit while a worker could still be using it.
    static YtDlpService *service = [] {
        Setup setup;
        setup.tools = &BundledToolsManager::shared();
        setup.defaults = &UserDefaults::shared();
        return new YtDlpService(setup);
    }();
    return *service;
}

AsyncSemaphore &YtDlpService::metadataSemaphore()
{
    static AsyncSemaphore *semaphore = new AsyncSemaphore(1);
    return *semaphore;
}

WorkerPool &YtDlpService::runPool()
{
    // yt-dlp runs sleep in poll() for minutes: they get threads of their own
    // rather than the shared pool's (three downloads, one information or name
    // run, and room for runs that are still ending).
    static WorkerPool &pool = WorkerPool::lastingUntilExit(8, QStringLiteral("kovi-ytdlp"));
    return pool;
}

YtDlpService::YtDlpService(Setup setup) : m_setup(std::move(setup)) {}

// A setup with its own semaphore waits only for runs sharing that semaphore; all other services
// queue on the process-wide one.
AsyncSemaphore &YtDlpService::permit() const
{
    return m_setup.metadataPermit ? *m_setup.metadataPermit : metadataSemaphore();
}

void YtDlpService::reportMessage(const QString &text, ReportLevel level, const QVariantMap &extras)
{
    HandledErrorReporter::captureMessage(text, level, extras);
}

// Whatever stands first in the arguments is replaced by the managed path, so yt-dlp's real options
// must begin at index 1. An exit with a non-zero status still counts as output, not as an error:
// the caller has to look at the status.
YtDlpResult<YtDlpService::OneShotOutput> YtDlpService::runUngated(QStringList arguments, std::chrono::seconds timeout,
                                                                  QString operation,
                                                                  std::optional<SocialPlatform> platform,
                                                                  std::stop_token stop)
{
    // The managed copy is never replaced under a running yt-dlp; the path is
    // taken again under the hold, so the file started is the one held.
    const auto hold = m_setup.tools->holdForLaunch(MediaToolPaths::ytDlp);
    if (!arguments.isEmpty())
        arguments[0] = m_setup.tools->toolPath(MediaToolPaths::ytDlp);
    // Starting from the setup's limits keeps its exit grace, output drain and stop timing; only
    // the two time limits change for a one-shot run.
    YtDlpRunLimits limits = m_setup.runLimits;
    // Zero turns the silence limit off: with a timeout of 180 seconds, a run that prints nothing
    // for 170 may still finish.
    limits.inactivity = std::chrono::milliseconds(0);
    limits.absolute = timeout;
    const auto onStarted = [this, operation](pid_t pid) {
        if (m_setup.onStarted)
            m_setup.onStarted(pid, operation);
    };
    const YtDlpRunOutcome outcome = YtDlpProcessRun::run(arguments, limits, stop, {}, onStarted);
    switch (outcome.ending) {
    case YtDlpRunOutcome::Ending::launchFailed:
        return YtDlpError::infoFetchFailed(QStringLiteral("Falha ao iniciar yt-dlp: ") + outcome.launchError);
    case YtDlpRunOutcome::Ending::stopped:
        return YtDlpError::cancelled();
    case YtDlpRunOutcome::Ending::timedOut: {
        // Only the last 1500 characters of standard error go into the choice of message; the
        // report below carries the operation and the times, not this text.
        const QString tail = YtDlpOutputLines::decode(outcome.standardError).right(1500);
        reportMessage(QStringLiteral("yt-dlp ") + operation + QStringLiteral(" timeout"), ReportLevel::warning,
                      {{QStringLiteral("operation"), operation},
                       {QStringLiteral("timeoutSeconds"), QString::number(timeout.count())},
                       {QStringLiteral("elapsedSeconds"), QString::number(outcome.elapsedSeconds)}});
        return YtDlpError::infoFetchFailed(YtDlpFailureText::timeoutMessage(tail, platform, timeout.count(), false));
    }
    case YtDlpRunOutcome::Ending::exited:
        break;
    }
    return OneShotOutput{YtDlpOutputLines::decode(outcome.standardOutput),
                         YtDlpOutputLines::decode(outcome.standardError), outcome.status};
}

QCoro::Task<YtDlpResult<YtDlpService::OneShotOutput>>
YtDlpService::runWithPermit(QStringList arguments, QString operation, std::optional<SocialPlatform> platform,
                            std::stop_token stop)
{
    // Waiting here suspends the coroutine instead of blocking a thread. An empty permit means that
    // none was obtained, so nothing has been started and there is nothing to give back.
    AsyncSemaphore::Permit held = co_await permit().acquire(QUuid::createUuid(), stop);
    if (!held)
        co_return YtDlpError::cancelled();
    // An absent platform never equals instagram, so such a run gets the general limit.
    const std::chrono::seconds timeout = platform == SocialPlatform::instagram ? m_setup.instagramInfoFetchTimeout
                                                                                : m_setup.infoFetchTimeout;
    // The job owns copies of its arguments because it runs on another thread. The service itself
    // is captured as a bare pointer and must outlive the run.
    auto job = [this, arguments, timeout, operation, platform](std::stop_token token) {
        return runUngated(arguments, timeout, operation, platform, token);
    };
    // The permit is held until the run and its stop sequence are over: the next
    // run never starts beside one still ending.
    std::optional<YtDlpResult<OneShotOutput>> answer = co_await Async::runOnWorker(job, stop, &runPool());
    // Released before the answer is examined, so the permit is free again on both paths below.
    held.release();
    // The outer optional tells whether the worker gave an answer at all; a failure of the run
    // itself travels inside the result and is passed on unchanged.
    if (!answer)
        co_return YtDlpError::cancelled();
    co_return std::move(*answer);
}
