/*
 * Fills each callback with a lambda that looks up its shared instance only when called, so
 * building the set reaches none of those services by itself.
 */
#include "uploads/manager/UploadServices.h"

#include "conflicts/ConflictChecker.h"
#include "drive/DriveAboutService.h"
#include "drive/DriveService.h"
#include "foundation/HistoryStore.h"
#include "foundation/NotificationManager.h"

UploadServices UploadServices::live()
{
    UploadServices services;
    services.notifyUploadCompleted = [](const QString &name, const QString &detail) {
        NotificationManager::shared().notifyUploadCompleted(name, detail);
    };
    services.notifyUploadFailed = [](const QString &name, const QString &message) {
        NotificationManager::shared().notifyUploadFailed(name, message);
    };
    // The entry type is fixed to a Drive upload here; status, duration, average speed and account
    // come from the record.
    services.addHistoryEntry = [](const UploadHistoryRecord &record) {
        HistoryStore::shared().add(record.name, EntryType::driveUpload(), record.status, std::nullopt, std::nullopt,
                                   record.duration, record.averageSpeedBPS, record.accountEmail);
    };
    // The task is handed back without being awaited, so the caller decides when to wait for the
    // reload.
    services.reloadCurrentFolder = [] { return DriveService::shared().reloadCurrentFolder(); };
    services.storage = [] { return DriveAboutService::shared().storage(); };
    services.refreshStorage = [] { return DriveAboutService::shared().refresh(); };
    services.describeConflict = [](QString localFile, ExistingDriveFileInfo existing) {
        return ConflictChecker::shared().checkUploadConflict(std::move(localFile), std::move(existing));
    };
    return services;
}
