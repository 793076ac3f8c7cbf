#pragma once

#include "drive/DriveFile.h"

#include <QString>
#include <QSet>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

class DownloadManager;

// The work of a queued folder task: copies a whole Drive folder tree into one
// local folder of the same name under the destination. It lists the tree, asks
// what to do when the local folder exists (or reuses the answer stored for a
// resumed task; one paused before anybody answered asks again), creates every
// folder, runs the files within the connection budget, and settles the task,
// its pending record, the history and the notification.
//
// "Substituir tudo" builds the new copy in the hidden folder
// ".kovi-folder-replace-<TASK ID>" beside the existing one and swaps it in only
// when every file arrived; otherwise the existing folder stays untouched and the
// hidden one goes (it stays only for a paused task, whose next run continues it).
//
// What callers may rely on: it returns when the task is settled or the run was
// stopped (a pause or cancel of the queue, which then leaves the task as the
// control set it); no file is ever written outside the chosen folder, whatever
// names or ids Drive sends. Main thread.
QCoro::Task<void> downloadDriveFolder(DownloadManager &manager, QUuid id, DriveFile folder, QString destinationFolder,
                                      QString email, std::stop_token stop);

// Stores the answer for a resumed run: in the pending record at once, on the
// task (main thread) afterwards. Any thread.
void recordFolderExistingPolicy(DownloadManager &manager, const QUuid &id, const std::optional<QString> &raw);

// ".kovi-folder-replace-<TASK ID in upper case>" in `parentFolder`.
QString folderReplacementPath(const QString &parentFolder, const QUuid &id);

// Removes the replacement folders in `folder` that no pending download owns any
// more (a run that ended in a crash or a quit without a pause): `keep` holds the
// task ids of pending folder downloads. Links are never followed. Blocking.
void sweepOrphanFolderReplacements(const QString &folder, const QSet<QUuid> &keep);
