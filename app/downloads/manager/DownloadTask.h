#pragma once

#include "downloads/engine/SharedDownloadSession.h"
#include "drive/DriveFile.h"
#include "foundation/SubFileProgress.h"
#include "foundation/TransferStatus.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <stop_token>

// The asynchronous work that waits for a permit or runs one queued download: the
// controls stop it (pause, cancel) or wait for its end before a new run starts
// (resume). Copies share one run. Main thread.
class DownloadTaskRun {
public:
    static DownloadTaskRun start();

    std::stop_token token() const;
    void cancel() const;
    bool isCancelled() const;
    // Finished when the run's coroutine has returned, whatever its outcome.
    QFuture<void> finished() const;
    bool isFinished() const;

    // Marks the run's end; called once by the coroutine that carries it.
    void finish() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Ends a run however its coroutine leaves.
class DownloadTaskRunFinisher {
public:
    explicit DownloadTaskRunFinisher(DownloadTaskRun run) : m_run(std::move(run)) {}
    ~DownloadTaskRunFinisher() { m_run.finish(); }
    DownloadTaskRunFinisher(const DownloadTaskRunFinisher &) = delete;
    DownloadTaskRunFinisher &operator=(const DownloadTaskRunFinisher &) = delete;

private:
    DownloadTaskRun m_run;
};

// One entry of the download queue, the record its rows show. A value: the queue
// finds it by id afresh after every suspension and writes the whole list back.
struct DownloadTask {
    enum class State { waiting, downloading, paused, done, skipped, cancelled, failed };

    // "waiting", "downloading", ... as the views and the control socket read it.
    friend QString rawStateText(State state);
    using Status = TransferStatus<State, State::downloading>;

    QUuid id;
    DriveFile file;
    QString accountEmail;
    double progress = 0;
    Status status;
    double speed = 0;
    double eta = 0;
    qint64 bytesReceived = 0;
    qint64 totalBytes = 0;
    QList<SubFileProgress> subFiles;
    std::optional<DownloadTaskRun> asyncTask;
    std::optional<QString> localPath;
    std::optional<QString> destinationFolder;
    std::optional<QDateTime> startedAt;
    qint64 persistenceCheckpointBytes = 0;
    QString phaseMessage;
    // Where a paused whole-file stream stopped; the next run asks for the rest.
    std::optional<DownloadResumeRecord> resumeData;
    std::optional<QString> resolvedLocalName;
    bool isEnumerating = false;
    bool resumingFolder = false;
    std::optional<QString> folderExistingPolicyRaw;

    bool isFolder() const { return file.isFolder(); }

    QString speedText() const;
    QString bytesProgressText() const;
    QString finishedSizeText() const;
    void applyProgress(qint64 received, qint64 total, qint64 fallbackTotal, double newSpeed, double newEta);
    // A task that stopped moving (paused): no speed or time left is shown, no
    // file of a folder shows as running; the bytes that arrived stay.
    void showFilesStopped();

    // Whether a row showing `a` would look different showing `b`.
    static bool sameForViews(const DownloadTask &a, const DownloadTask &b);
};

// "<received> de <total>", the shared text of bytes received out of a total.
QString progressBytesText(qint64 received, qint64 total);
