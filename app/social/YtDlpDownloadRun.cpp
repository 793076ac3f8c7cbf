// YtDlpService::download: one item downloaded (and converted) into its folder.
#include "social/YtDlpService.h"

#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/concurrency/RunOn.h"
#include "social/BundledToolsManager.h"
#include "social/FinishedMediaPlacement.h"
#include "social/MediaToolPaths.h"
#include "social/MediaUrlValidation.h"
#include "social/OutputFileLocator.h"
#include "social/SocialWorkingFolders.h"
#include "social/YtDlpArguments.h"
#include "social/YtDlpFailureText.h"
#include "social/YtDlpOptionSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <deque>
#include <memory>
#include <mutex>

namespace {

// What the output lines of one attempt told.
struct DownloadAttemptLines {
    // Guards the three fields below: the line callback writes them during the run, and the attempt
    // locks again to copy them out.
    std::mutex mutex;
    std::optional<QString> printedPath;
    // Stays empty when yt-dlp never announced a target.
    QString targetStem;
    bool sawProgress = false;
};

// Progress on its way from the reader thread to the caller's thread.
struct ProgressRelay {
    // Guards only the queue; onProgress is set before the relay is shared and not changed
    // afterwards.
    std::mutex mutex;
    std::deque<YtDlpProgress> pending;
    std::function<void(const YtDlpProgress &)> onProgress;

    // On the caller's thread.
    void drain()
    {
        for (;;) {
            YtDlpProgress next;
            {
                // The lock covers taking one event and is released before the callback, so a slow
                // callback does not hold up the reader thread.
                std::lock_guard lock(mutex);
                if (pending.empty())
                    return;
                next = std::move(pending.front());
                pending.pop_front();
            }
            if (onProgress)
                onProgress(next);
        }
    }
};

// The plain copy of an attempt's lines and outcome, without a mutex, because it is read only after
// the run has ended.
struct DownloadAttempt {
    YtDlpRunOutcome outcome;
    std::optional<QString> printedPath;
    QString targetStem;
    bool sawProgress = false;
};

// What the run's end means for the caller.
YtDlpResult<QString> resultOf(const DownloadAttempt &made, const SocialDownloadItem &item, const QString &workFolder,
                              const QDateTime &runStart)
{
    const YtDlpRunOutcome &outcome = made.outcome;
    // The ending is settled first because the exit status is consulted only for a process that
    // ended by itself.
    switch (outcome.ending) {
    case YtDlpRunOutcome::Ending::launchFailed:
        return YtDlpError::launchFailed(outcome.launchError);
    case YtDlpRunOutcome::Ending::stopped:
        return YtDlpError::cancelled();
    case YtDlpRunOutcome::Ending::timedOut: {
        // Only the last 1500 characters are passed on, as the end of the error output is closest
        // to where the run stalled.
        const QString tail = YtDlpOutputLines::decode(outcome.standardError).right(1500);
        YtDlpService::reportMessage(QStringLiteral("yt-dlp download timeout"), ReportLevel::error,
                                    {{QStringLiteral("platform"), SocialPlatforms::rawValue(item.platform)},
                                     {QStringLiteral("timeoutSeconds"), QString::number(outcome.firedLimitSeconds)},
                                     {QStringLiteral("elapsedSeconds"), QString::number(outcome.elapsedSeconds)}});
        return YtDlpError::downloadFailed(
            YtDlpFailureText::timeoutMessage(tail, item.platform, outcome.firedLimitSeconds, true));
    }
    case YtDlpRunOutcome::Ending::exited:
        break;
    }
    if (outcome.status != 0) {
        const QString reason = YtDlpOutputLines::errorTextToClassify(YtDlpOutputLines::decode(outcome.standardError));
        return YtDlpError::downloadFailed(YtDlpFailureText::classifyError(reason, item.platform));
    }
    // Exit status 0 alone is not enough, as a file must also be found. The start time and the
    // announced stem go along so that the file can be looked for even when no path was printed.
    const std::optional<QString> finished =
        OutputFileLocator::locate(made.printedPath, workFolder, runStart, item.format, made.targetStem);
    if (!finished)
        return YtDlpError::downloadFailed(QStringLiteral("Download concluído, mas o arquivo final não foi localizado. "
                                                         "Verifique a pasta de destino e tente novamente."));
    // The file still lies in the working folder here, so it has to be placed before the caller's
    // claim ends and removes that folder.
    return FinishedMediaPlacement::place(*finished, item);
}

}

// Refuses what it can on the caller's thread, then hands the blocking work to runDownload on a
// worker. The parameters are taken by value because the coroutine outlives the call expression
// that started it.
QCoro::Task<YtDlpResult<QString>> YtDlpService::download(SocialDownloadItem item,
                                                         std::function<void(const YtDlpProgress &)> onProgress,
                                                         std::stop_token stop)
{
    if (!m_setup.tools->isToolAvailable(MediaToolPaths::ytDlp))
        co_return YtDlpError::notInstalled();
    if (!m_setup.tools->isToolAvailable(MediaToolPaths::ffmpeg))
        co_return YtDlpError::downloadFailed(
            QStringLiteral("Conversor de mídia indisponível. Clique em Reparar e tentar de novo."));
    QString target;
    // Search words are not a link and would fail validation, so they take their own path into a
    // "ytsearch1:" target.
    if (item.platform == SocialPlatform::search) {
        target = YtDlpArguments::searchTarget(item.url);
    } else {
        const std::optional<QString> link = MediaUrlValidation::validate(item.url);
        if (!link)
            co_return YtDlpError::downloadFailed(MediaUrlValidation::refusalMessage(item.url));
        target = *link;
    }
    // An empty list means no cookies are sent, and it also rules out the second attempt in
    // runDownload.
    QStringList cookies;
    if (item.platform == SocialPlatform::instagram && item.format == MediaFormat::video)
        cookies = BrowserCookies::browserCookieArguments(*m_setup.defaults, m_setup.cookieFolders());

    // Progress events cross from the reader thread to the caller's thread
    // through a queue that the caller's event loop drains as they come and the
    // end of the call drains once more: none is lost or reordered, and none
    // arrives after the call returned.
    auto relay = std::make_shared<ProgressRelay>();
    relay->onProgress = onProgress;
    // Queued drains are tied to this object, so those still waiting when it is destroyed at the
    // end of the call are dropped. The sink keeps only a raw pointer to it, so the job must have
    // ended by then.
    auto receiver = std::make_shared<QObject>();
    QObject *context = receiver.get();
    std::function<void(const YtDlpProgress &)> sink;
    if (onProgress) {
        sink = [context, relay](const YtDlpProgress &progress) {
            {
                std::lock_guard lock(relay->mutex);
                relay->pending.push_back(progress);
            }
            // Each event posts a drain, but one drain empties the queue: of three events queued
            // before the event loop turns, the first drain delivers all three and the other two
            // find nothing.
            QMetaObject::invokeMethod(context, [relay] { relay->drain(); }, Qt::QueuedConnection);
        };
    }
    // Everything but the service is captured by copy, since the lambda runs on another thread. The
    // service itself must outlive the job.
    auto job = [this, item, cookies, target, sink](std::stop_token token) {
        return runDownload(item, cookies, target, sink, token);
    };
    std::optional<YtDlpResult<QString>> answer = co_await Async::runOnWorker(job, stop, &runPool());
    // Runs before the answer is looked at, so that events already read are delivered for failed
    // and cancelled runs too, and ahead of the closing event below.
    relay->drain();
    if (!answer)
        co_return YtDlpError::cancelled();
    if (const QString *path = std::get_if<QString>(&*answer)) {
        if (onProgress) {
            // The closing event is the one that carries the final path. It is sent directly, not
            // queued, so it comes last and before the caller gets the result.
            YtDlpProgress last;
            last.percent = 1;
            last.filePath = *path;
            onProgress(last);
        }
    }
    co_return std::move(*answer);
}

// Blocks its thread until yt-dlp has ended, up to two times, and the file is in place. It touches
// the caller's callback only through the sink, which may be empty.
YtDlpResult<QString> YtDlpService::runDownload(const SocialDownloadItem &item, const QStringList &cookieArguments,
                                               const QString &target,
                                               const std::function<void(const YtDlpProgress &)> &sink,
                                               std::stop_token stop)
{
    // Taken before the tool's path is read and kept in a named variable, so it lasts until the
    // function returns and spans both attempts.
    const auto hold = m_setup.tools->holdForLaunch(MediaToolPaths::ytDlp);
    const QString ytDlp = m_setup.tools->toolPath(MediaToolPaths::ytDlp);
    // yt-dlp keeps its unfinished files in the item's hidden working folder:
    // only a finished file is moved to its final name. The claim holds the
    // folder while the run lives and removes it at the end; a run of the same
    // item after a kill takes over and empties what the dead one left.
    QString claimError;
    std::optional<SocialWorkingFolders::Claim> claim =
        SocialWorkingFolders::Claim::take(item.destinationPath, item.id, stop, &claimError);
    if (!claim)
        return YtDlpError::downloadFailed(claimError);
    const QString workFolder = claim->path();

    YtDlpArguments::DownloadInputs inputs;
    inputs.ytDlp = ytDlp;
    // Asked again because the tool may have gone since download() checked; without it the
    // "--ffmpeg-location" option is simply left out.
    if (m_setup.tools->isToolAvailable(MediaToolPaths::ffmpeg))
        inputs.ffmpegFolder = QFileInfo(m_setup.tools->toolPath(MediaToolPaths::ffmpeg)).absolutePath();
    inputs.cookieArguments = cookieArguments;
    inputs.retries = YtDlpArguments::retriesArgument(
        Preferences::integer(SettingKeys::maxDownloadRetries, *m_setup.defaults));
    inputs.supportsColorOption = YtDlpOptionSupport::supports(ytDlp, QStringLiteral("--color"), stop);
    inputs.target = target;

    const std::chrono::seconds inactivity =
        item.platform == SocialPlatform::instagram ? m_setup.instagramDownloadTimeout : m_setup.downloadTimeout;
    // Starts from the configured limits and replaces three of them for this run. The inactivity
    // limit depends on the platform, while the absolute one is the same for every download.
    YtDlpRunLimits limits = m_setup.runLimits;
    limits.inactivity = inactivity;
    limits.absolute = m_setup.downloadCap;
    // Progress lines are not kept: only the error output is read at the end.
    limits.maxCapturedBytes = 4 * 1024 * 1024;
    // Taken once, before the first attempt, so the file of a second attempt is newer than it as
    // well.
    const QDateTime runStart = QDateTime::currentDateTime();

    const auto attempt = [&](const QStringList &arguments) {
        // A fresh record for each attempt, so a path or stem from a failed first run cannot be
        // taken for the second one's.
        auto lines = std::make_shared<DownloadAttemptLines>();
        const auto onLine = [lines, &sink](const QString &line) {
            // One line can yield several parts. Each is tried as a final path, then as an
            // announced target, then as progress, and the first match wins; a part that matches
            // none is passed over.
            for (const QString &part : YtDlpOutputLines::handledParts(line)) {
                if (std::optional<QString> path =
                        YtDlpOutputLines::valueAfterPrefix(part, YtDlpOutputLines::filePathPrefix)) {
                    std::lock_guard lock(lines->mutex);
                    lines->printedPath = path;
                } else if (std::optional<QString> announced =
                               YtDlpOutputLines::valueAfterPrefix(part, YtDlpOutputLines::targetPrefix)) {
                    std::lock_guard lock(lines->mutex);
                    lines->targetStem = OutputFileLocator::targetStem(*announced);
                } else if (std::optional<YtDlpProgress> progress = YtDlpOutputLines::parseProgress(part)) {
                    {
                        std::lock_guard lock(lines->mutex);
                        lines->sawProgress = true;
                    }
                    // Called after the lock is released, because the sink takes the relay's own
                    // mutex and the two should not be held together.
                    if (sink)
                        sink(*progress);
                }
            }
        };
        const auto onStarted = [this](pid_t pid) {
            if (m_setup.onStarted)
                m_setup.onStarted(pid, QStringLiteral("download"));
        };
        DownloadAttempt made;
        // The working folder is passed as the current folder because the output template is
        // relative; elsewhere the files would land outside the claim.
        made.outcome = YtDlpProcessRun::run(arguments, limits, stop, onLine, onStarted, workFolder);
        std::lock_guard lock(lines->mutex);
        made.printedPath = lines->printedPath;
        made.targetStem = lines->targetStem;
        made.sawProgress = lines->sawProgress;
        return made;
    };

    const QStringList arguments = YtDlpArguments::download(item, inputs);
    DownloadAttempt made = attempt(arguments);
    // A second attempt needs all of this: cookies were sent, yt-dlp ended by itself with an error,
    // no progress was seen, and the error text blames the cookie store. Once progress has appeared
    // the cookies were no obstacle, so that failure is reported as it is. A stopped or timed-out
    // run is not repeated either.
    if (!cookieArguments.isEmpty() && made.outcome.ending == YtDlpRunOutcome::Ending::exited
        && made.outcome.status != 0 && !made.sawProgress
        && YtDlpFailureText::isBrowserCookieReadFailure(YtDlpOutputLines::decode(made.outcome.standardError))) {
        // The browser's cookie store could not be read: a public post still
        // downloads without it.
        made = attempt(BrowserCookies::withoutBrowserCookies(arguments));
    }
    // The claim removes the working folder, without following links, once the
    // result has been placed.
    return resultOf(made, item, workFolder, runStart);
}
