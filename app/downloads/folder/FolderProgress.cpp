/*
 * Builds the functions that move a folder task and its file rows, and the rows themselves. A
 * builder captures its values by copy and changes nothing; the change happens when the returned
 * function is later applied to the task, which is why the row is looked up by index then. Updates
 * that settle a file also set the folder's totals from the tally they carry.
 */
#include "downloads/folder/FolderProgress.h"

#include "downloads/engine/DownloadItemRules.h"

#include <QUuid>

#include <algorithm>

namespace {

SubFileProgress *folderRowAt(DownloadTask &task, qint64 index)
{
    if (index < 0 || index >= task.subFiles.size())
        return nullptr;
    return &task.subFiles[index];
}

void applyFolderTally(DownloadTask &task, const FolderTally &tally)
{
    // 3 of 4 files settled gives 0.75; a folder without files counts as complete, which also
    // avoids 0 / 0.
    task.progress = tally.itemCount > 0 ? double(tally.finishedItems) / double(tally.itemCount) : 1.0;
    task.bytesReceived = std::max(tally.finishedBytes, tally.aggregate);
}

}

SubFileProgress makeFolderSubFileRow(const DriveFile &file)
{
    SubFileProgress row;
    row.id = QUuid::createUuid();
    row.fileName = file.name;
    const QString size = file.formattedSize();
    if (size != QLatin1String("--"))
        row.fileSize = size;
    // A size that is missing or is not a 64-bit decimal number becomes 0.
    row.totalBytes = int64FromDecimalText(file.size.value_or(QStringLiteral("0"))).value_or(0);
    return row;
}

namespace FolderTaskUpdates {

FolderTaskUpdate itemStarted(qint64 index)
{
    return [index](DownloadTask &task) {
        if (SubFileProgress *row = folderRowAt(task, index)) {
            row->status = SubFileProgress::Status::uploading;
            row->errorMessage.reset();
        }
    };
}

FolderTaskUpdate itemFinished(qint64 index, ExistingFolderFilePolicy policy, qint64 bytes, FolderTally tally)
{
    return [=](DownloadTask &task) {
        if (SubFileProgress *row = folderRowAt(task, index)) {
            // Skipped for that policy; under the others a file settled without a fetch shows as
            // done, at full size.
            row->status = policy == ExistingFolderFilePolicy::skipAnyExisting ? SubFileProgress::Status::skipped
                                                                              : SubFileProgress::Status::done;
            row->totalBytes = bytes;
            row->bytesReceived = bytes;
            row->errorMessage.reset();
        }
        applyFolderTally(task, tally);
    };
}

FolderTaskUpdate itemBytes(qint64 index, qint64 received, qint64 total, qint64 aggregate)
{
    return [=](DownloadTask &task) {
        SubFileProgress *row = folderRowAt(task, index);
        if (!row)
            return;
        row->bytesReceived = received;
        row->totalBytes = total;
        task.bytesReceived = aggregate;
    };
}

FolderTaskUpdate itemCompleted(qint64 index, bool succeeded, double averageSpeed, std::optional<QString> message,
                               qint64 bytes, FolderTally tally)
{
    return [=](DownloadTask &task) {
        if (SubFileProgress *row = folderRowAt(task, index)) {
            row->status = succeeded ? SubFileProgress::Status::done : SubFileProgress::Status::failed;
            row->speed = averageSpeed;
            if (succeeded) {
                row->errorMessage.reset();
                // A success reported with 0 bytes keeps the row's known total: with bytes 0 and a
                // total of 500, the row ends with at least 500 received.
                const qint64 n = bytes > 0 ? bytes : row->totalBytes;
                row->totalBytes = n;
                // A late progress report may still arrive; the final size stays.
                row->bytesReceived = std::max(row->bytesReceived, n);
            } else {
                row->errorMessage = message;
            }
        }
        applyFolderTally(task, tally);
        task.speed = averageSpeed;
    };
}

// Skipped rather than failed, but the tally still moves the folder on, so such a file does not
// hold its progress below 1.
FolderTaskUpdate itemLeftOut(qint64 index, QString message, FolderTally tally)
{
    return [=](DownloadTask &task) {
        if (SubFileProgress *row = folderRowAt(task, index)) {
            row->status = SubFileProgress::Status::skipped;
            row->speed = 0;
            row->errorMessage = message;
        }
        applyFolderTally(task, tally);
    };
}

}
