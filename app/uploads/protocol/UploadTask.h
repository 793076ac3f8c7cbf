#pragma once

#include "foundation/SubFileProgress.h"
#include "foundation/TransferStatus.h"
#include "uploads/protocol/ConfirmedSource.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// One upload of the upload queue, the record its list shows. The queue owns the
// list; the protocol operations change a task only by finding it by id through
// their UploadHost at the moment of the change, and skip the change when it is no
// longer listed.
struct UploadTask {
    enum class State { failed, waiting, uploading, paused, done, skipped, cancelled };

    using Status = TransferStatus<State, State::uploading>;

    QUuid id;
    QString fileName;
    QString filePath;
    QString folderID;
    QString accountEmail;
    std::optional<QString> destinationFolderName;
    bool isFolderUpload = false;
    std::optional<QString> remoteFileID;
    std::optional<QString> remoteLink;
    std::optional<QString> resolvedRemoteName;
    std::optional<QString> pendingReplacementFileID;
    double progress = 0;
    Status status;
    double speed = 0;
    qint64 bytesUploaded = 0;
    qint64 bytesTotal = 0;
    QList<SubFileProgress> subFiles;
    std::optional<QDateTime> startedAt;
    qint64 persistenceCheckpointBytes = 0;
    // Monotonic seconds (systemUptime) of that checkpoint: its 5 s rule must not
    // follow the wall clock.
    std::optional<double> persistenceCheckpointAt;
    QString phaseMessage;
    bool resumingFolder = false;
    std::optional<QString> folderConflictChoiceRaw;
    // Set when the user confirmed this upload in the window's question: only that
    // item, unchanged, may be sent.
    std::optional<ConfirmedSource> confirmedSource;

    bool isPausedOrCancelled() const { return status.state == State::paused || status.state == State::cancelled; }
    // Waiting or uploading: what pause and the checkpoint at quit act on.
    bool isActive() const { return status.isActive(); }
    // Active or paused: what cancel acts on.
    bool isUnfinished() const { return isActive() || status.state == State::paused; }
    // Done, skipped or cancelled: what clear finished removes.
    bool isFinished() const { return status.isFinished(); }
    // "1,5 MB/s"; empty while nothing moves.
    QString speedText() const;

    // The sending state from a start time, the offset the server already holds and
    // the total: "Retomando envio" after a resume, else "Enviando".
    void markStarting(const QDateTime &start, qint64 offset, qint64 total);
    // Between two attempts: failed with "Tentativa n/m: text", "Tentando novamente".
    void markRetrying(qint64 attempt, qint64 attempts, const QString &text);
};

// The Drive web page of a file.
QString driveWebFileLink(const QString &fileID);
