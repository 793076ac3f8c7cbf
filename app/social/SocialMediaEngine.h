#pragma once

#include "social/MediaInfo.h"
#include "social/SocialDownloadItem.h"
#include "social/YtDlpError.h"
#include "social/YtDlpOutputLines.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stop_token>

// What the social queue asks of the media tools for one run: the daily yt-dlp
// update, the media information, the file name, the download with its
// progress, and the repair. The application's engine is YtDlpSocialEngine;
// tests script their own. Every coroutine resumes on the caller's thread, and a
// stop of the token ends the run it started (its whole process group).
class SocialMediaEngine {
public:
    virtual ~SocialMediaEngine() = default;

    // The not-forced self-update (real work at most once a day); waits while
    // another update holds the tools. Never fails the caller.
    virtual QCoro::Task<void> updateYtDlp() = 0;
    virtual QCoro::Task<YtDlpResult<MediaInfo>> fetchInfo(QString text, std::stop_token stop) = 0;
    virtual QCoro::Task<std::optional<QString>> probeFileName(SocialDownloadItem item, std::stop_token stop) = 0;
    // `onProgress` hears each progress event on the caller's thread; the
    // result is the finished file's path.
    virtual QCoro::Task<YtDlpResult<QString>> download(SocialDownloadItem item,
                                                       std::function<void(const YtDlpProgress &)> onProgress,
                                                       std::stop_token stop) = 0;
    // "yt-dlp" or "ffmpeg" has a verified or executable copy.
    virtual bool isToolAvailable(const QString &tool) const = 0;
    virtual QCoro::Task<void> diagnoseAndRepair() = 0;
    // At quit: ends every yt-dlp process group this engine started and waits
    // (a few seconds at most) until they are gone.
    virtual void stopChildProcesses() = 0;
};
