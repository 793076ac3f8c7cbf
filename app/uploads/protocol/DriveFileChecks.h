#pragma once

#include "platform/http/HttpSession.h"
#include "uploads/protocol/UploadError.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

// The Drive requests around a multipart upload: a pre-generated file id, the
// lookup of a file an earlier attempt created (by its upload key), the read-back
// that accepts a file only when tag, folder and trash state agree, and the move of a
// file to the trash. Every request carries the task account's bearer token and a
// 60 s idle time-out. Ids from outside are checked before they enter an address.
namespace DriveFileChecks {

// A Drive file as read back after an upload.
struct MultipartFileVerification {
    QString id;
    std::optional<QString> name;
    std::optional<QString> webViewLink;
    std::optional<QStringList> parents;
    std::optional<bool> trashed;
    std::optional<QMap<QString, QString>> appProperties;
};

// A GET of the Drive v3 API at `path` (below drive/v3/) with the query items in
// this order, the bearer token, the 60 s idle time-out and the JSON body limit.
HttpRequest driveGet(const QString &path, const QList<std::pair<QString, QString>> &query, const QString &token);

// The first file that matches the Drive query `q` in any drive, with `fields`
// of it: every lookup of one file by name, folder or key is this request.
HttpRequest findFirstFile(const QString &q, const QString &fields, const QString &token);

// Not trashed, in `folderID`, and tagged with exactly this upload key. `folderID`
// is the folder's id as Drive's replies give it (repliedFolderID), never "root".
bool passesAcceptance(const MultipartFileVerification &file, const QString &uploadKey, const QString &folderID);

// The id by which Drive's replies name the folder `folderID`. Requests may call My
// Drive's top folder "root", but a file made there lists the folder's own id among
// its parents; every check of a file's folder compares with this id. Other ids are
// given back without a request; "root" costs one files/root read, 4 attempts.
QCoro::Task<UploadOutcome<QString>> repliedFolderID(HttpSession &session, QString folderID, QString token,
                                                    std::stop_token stop = {});

// files/generateIds?count=1&space=drive&type=files, 4 attempts. invalidRemoteResponse
// for an empty list or an id that is no Drive id.
QCoro::Task<UploadOutcome<QString>> requestGeneratedFileID(HttpSession &session, QString token,
                                                          std::stop_token stop = {});

// The first file in `folderID` tagged with the upload key, when it passes the
// acceptance test against repliedFolderID; 4 attempts; a failed request or reply
// fails the call.
QCoro::Task<UploadOutcome<std::optional<MultipartFileVerification>>>
findCreatedFileByUploadKey(HttpSession &session, QString uploadKey, QString folderID, QString token,
                           std::stop_token stop = {});

// files/<id> read back, 3 attempts; the file when it passes the acceptance test
// against repliedFolderID, else nothing. Never fails.
QCoro::Task<std::optional<MultipartFileVerification>> fetchMultipartVerification(HttpSession &session, QString fileID,
                                                                                 QString uploadKey, QString folderID,
                                                                                 QString token,
                                                                                 std::stop_token stop = {});

// One PATCH {"trashed":true}; true only for status 200. Never retried, never fails.
QCoro::Task<bool> trashDriveFile(HttpSession &session, QString fileID, QString token, std::stop_token stop = {});

}
