#pragma once

#include <QSet>
#include <QString>

// What the shell needs of the social-media download queue. Main thread only.
// Taking the shared queue creates it: it loads its list and turns items that
// were running when the application last stopped into failed ones.
class SocialQueue {
public:
    virtual ~SocialQueue() = default;

    // The `externalRequestID` of every item that is queued, fetching information,
    // downloading or converting and has such an identifier.
    virtual QSet<QString> activeExternalRequestIDs() = 0;

    // Writes the current list to social_downloads.json before returning.
    virtual void flushDownloadList() = 0;

    // Ends every yt-dlp and ffmpeg process the queue started (whole process
    // groups) and waits for them; at quit, after the list was written.
    virtual void stopChildProcesses() = 0;
};

// The status records of externally requested social downloads
// (chrome-bridge-status.json). Main thread only.
class ExternalRequestStatuses {
public:
    virtual ~ExternalRequestStatuses() = default;

    // Every record still queued, fetching, downloading or converting whose id is
    // not in `except` becomes failed ("Interrompido — o app foi fechado durante o
    // download") and a write is scheduled. Returns how many changed.
    virtual int markInterrupted(const QSet<QString> &except) = 0;

    // Writes the current records before returning.
    virtual void flushStatuses() = 0;
};

// The managed yt-dlp and ffmpeg copies. Every call but stopChildProcesses is
// made on a worker thread and may block.
class MediaTools {
public:
    enum class YtDlpUpdateResult { upToDate, updated, failed, skipped };

    virtual ~MediaTools() = default;

    // Copies both tools again when the application build differs from the one
    // that provisioned them.
    virtual void provisionToolsIfNeeded() = 0;
    // The self-update of the managed yt-dlp; skipped unless forced or a day has
    // passed since the last one.
    virtual YtDlpUpdateResult updateYtDlp(bool force) = 0;
    // Starts the verification of both tools in the background and returns.
    virtual void verifyToolsInBackground() = 0;
    // Ends the tools' version runs and update in progress (whole process
    // groups) and starts no more; at quit, on the main thread, without waiting.
    virtual void stopChildProcesses() = 0;
};
