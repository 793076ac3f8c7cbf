#pragma once

#include "transfers/TransferStatusBadge.h"
#include "uploads/protocol/UploadTask.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One row of the transfers panel, made from one download or upload. The row
// view draws it and calls its actions; it never looks at a task itself. An
// absent action means the row offers no such button. Actions capture the task id
// (and, for reports, the task as the row showed it) and run on the main thread.
struct AnyTransferRow {
    using Action = std::function<void()>;

    QString id;
    QString name;
    double progress = 0;
    bool isActive = false;
    bool isPaused = false;
    bool isUpload = false;
    bool isEnumerating = false;
    QString phaseMessage;
    QString speed;
    QString eta;
    QString bytesProgress;
    QList<SubFileProgress> subFiles;
    TransferStatusBadge status;
    std::optional<QString> errorMessage;
    Action onPause;
    Action onResume;
    Action onCancel;
    Action onRetry;
    Action onReveal;
    Action onCopyReport;
    std::optional<QString> destinationName;
    bool isCompleted = false;
    Action onOpenDrive;
    Action onCopyLink;
    Action onPrioritize;
    QString reportKind; // "link" or "drive"; the view reports an upload as "upload"
    std::optional<QString> reportSource;
    bool isFolder = false;
    std::optional<QString> pausedMeta;
};
