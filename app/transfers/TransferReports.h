#pragma once

#include "downloads/manager/DownloadTask.h"
#include "uploads/protocol/UploadTask.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The plain-text reports the transfers panel copies: the technical report of
// both queues and the error report of one failed download or upload, each with
// the summary of a folder's files. Lines are joined by a line feed, none after
// the last; counts are plain digits and the words carry no accents, so the text
// pastes cleanly anywhere. Built from task values only.
namespace TransferReports {

// "google drive" origin of a download: the file's source service, else the host
// of its direct link ("link direto" when it has none), else "Google Drive".
QString downloadOrigin(const DownloadTask &task);

QString statusWord(const DownloadTask::Status &status);
QString statusWord(const UploadTask::Status &status);

QString technicalReport(const QList<DownloadTask> &downloads, const QList<UploadTask> &uploads,
                        const QDateTime &generatedAt);
QString downloadErrorReport(const DownloadTask &task);
QString uploadErrorReport(const UploadTask &task);
void appendSubFileSummary(const QList<SubFileProgress> &subFiles, QStringList &lines);

// The text that goes to the clipboard: the report with its secrets scrubbed.
QString forClipboard(const QString &report);

}
