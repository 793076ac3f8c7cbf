#pragma once

#include "conflicts/ConflictInfo.h"
#include "drive/DriveStorageInfo.h"
#include "uploads/protocol/UploadHost.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// The services an upload reaches beyond the queue and the wire: the desktop
// notices, the history, the Drive view on screen, the storage quota of the current
// account and the description of a name conflict. live() binds the application's
// shared instances; tests bind recording or real ones of their own. Every member
// is called on the main thread.
struct UploadServices {
    std::function<void(const QString &name, const QString &detail)> notifyUploadCompleted;
    std::function<void(const QString &name, const QString &message)> notifyUploadFailed;
    std::function<void(const UploadHistoryRecord &record)> addHistoryEntry;
    std::function<QCoro::Task<void>()> reloadCurrentFolder;
    // The quota of the signed-in account as last loaded; none until loaded.
    std::function<std::optional<DriveStorageInfo>()> storage;
    std::function<QCoro::Task<void>()> refreshStorage;
    std::function<QCoro::Task<ConflictInfo>(QString localFile, ExistingDriveFileInfo existing)> describeConflict;

    static UploadServices live();
};
