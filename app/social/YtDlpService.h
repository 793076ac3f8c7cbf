#pragma once

#include "foundation/AsyncSemaphore.h"
#include "foundation/CrashReporter.h"
#include "social/BrowserCookies.h"
#include "social/MediaInfo.h"
#include "social/SocialDownloadItem.h"
#include "social/YtDlpError.h"
#include "social/YtDlpOutputLines.h"
#include "social/YtDlpProcessRun.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class BundledToolsManager;
class UserDefaults;
class WorkerPool;

// Every run of the managed yt-dlp goes through here: the media information of a
// link or search, the name its file would get, and the download with its
// progress. Information and name runs share one process-wide permit (one such
// run at a time); downloads do not take it. Each run blocks a worker of its own
// pool, never the caller's thread.
//
// Callers may rely on this: a run ends whatever yt-dlp does (limits, then the
// whole process group stopped); a stop of the caller's token stops the run and
// everything it started within about two seconds and gives the permit back; a
// failure is a YtDlpError whose description is a Portuguese message, never
// yt-dlp's raw text; a download reports success only with a file that exists.
// The coroutines resume on the caller's thread.
class YtDlpService {
public:
    struct Setup {
        BundledToolsManager *tools = nullptr;
        UserDefaults *defaults = nullptr;
        std::function<BrowserCookies::Folders()> cookieFolders = [] { return BrowserCookies::Folders::ofThisUser(); };
        AsyncSemaphore *metadataPermit = nullptr; // the process-wide one when null
        std::chrono::seconds infoFetchTimeout{180};
        std::chrono::seconds instagramInfoFetchTimeout{180};
        // A download ends after this long without any output from yt-dlp...
        std::chrono::seconds downloadTimeout{1800};
        std::chrono::seconds instagramDownloadTimeout{2700};
        // ...and in any case after this long, however it progresses.
        std::chrono::seconds downloadCap{std::chrono::hours(12)};
        YtDlpRunLimits runLimits; // exit grace, output drain, stop timing
        // Told of each yt-dlp started: its pid (the process group) and operation.
        std::function<void(pid_t, const QString &operation)> onStarted;
    };

    // The output of a one-shot run that ended by itself.
    struct OneShotOutput {
        QString standardOutput;
        QString standardError;
        int status = -1;
    };

    // The process's runner: the shared tools manager and settings.
    static YtDlpService &shared();
    // The one permit of information and name runs in this process.
    static AsyncSemaphore &metadataSemaphore();

    explicit YtDlpService(Setup setup);

    // The media information of a link or of search words.
    QCoro::Task<YtDlpResult<MediaInfo>> fetchInfo(QString text, std::stop_token stop = {});

    // The bare file name the item's file will get: its custom name when it has
    // one, else the name yt-dlp would give it; nothing when it cannot be learned
    // (never a failure).
    QCoro::Task<std::optional<QString>> probeFileName(SocialDownloadItem item, std::stop_token stop = {});

    // Downloads the item into its hidden working folder and, only when yt-dlp
    // succeeded, moves the finished file to its final name in the destination,
    // never over an existing file (FinishedMediaPlacement). `onProgress` hears
    // each progress event on the caller's thread, in order, and last the final
    // event (percent 1 with the file's path); the result is that path.
    QCoro::Task<YtDlpResult<QString>> download(SocialDownloadItem item,
                                               std::function<void(const YtDlpProgress &)> onProgress,
                                               std::stop_token stop = {});

    // One run without the permit, blocking: the output of a run that ended, or
    // "Falha ao iniciar yt-dlp: ...", the time-out message (after its report),
    // or a cancellation. `arguments` begins with yt-dlp's path.
    YtDlpResult<OneShotOutput> runUngated(QStringList arguments, std::chrono::seconds timeout, QString operation,
                                          std::optional<SocialPlatform> platform, std::stop_token stop);

    // One message to the crash and error reporter (redacted, allow-listed extras).
    static void reportMessage(const QString &text, ReportLevel level, const QVariantMap &extras);

private:
    QCoro::Task<YtDlpResult<OneShotOutput>> runWithPermit(QStringList arguments, QString operation,
                                                          std::optional<SocialPlatform> platform,
                                                          std::stop_token stop);
    YtDlpResult<QString> runDownload(const SocialDownloadItem &item, const QStringList &cookieArguments,
                                     const QString &target, const std::function<void(const YtDlpProgress &)> &sink,
                                     std::stop_token stop);
    AsyncSemaphore &permit() const;
    static WorkerPool &runPool();

    Setup m_setup;
};
