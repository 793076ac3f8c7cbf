#pragma once

#include "uploads/protocol/UploadError.h"
#include "uploads/protocol/UploadTask.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

class HttpSession;

// What a folder upload asks of Drive before it sends a file: a child folder found
// by name or made, the folders of a tree made level by level through a
// cache, and the files already below an existing destination, keyed by their path
// relative to it. Ids are checked before they enter a query or an address; names
// are escaped by the one query helper. Main thread; listings take a permit of the
// process-wide listing limit (4) only while a page request is in flight.
namespace DriveFolderPreparation {

// The answer when the destination already holds a folder of the uploaded folder's
// name: files already there are replaced, or skipped. No answer is a cancel.
enum class FolderConflictChoice { replace, ignore };
QString rawValue(FolderConflictChoice choice);
std::optional<FolderConflictChoice> choiceFromRaw(const std::optional<QString> &raw);

inline const QString questionTitle = QStringLiteral("Pasta já existe no Drive");
// "\"Fotos\" já existe no destino. O que fazer com arquivos que já existem lá?"
QString questionText(const QString &folderName);

struct RemoteFolderEntry {
    QString id;
    std::optional<qint64> size; // none for Drive-native files
    std::optional<QString> md5Checksum;
    std::optional<QString> modifiedTime;
    // Other files of the same name in the same folder (Drive allows several),
    // listed before this one, oldest first.
    QStringList earlierIDs;
};
using RemoteListing = QHash<QString, RemoteFolderEntry>;
// relative directory path -> Drive folder id; "" is the destination.
using FolderPathCache = QHash<QString, QString>;

QCoro::Task<UploadOutcome<std::optional<QString>>> findRemoteFolder(HttpSession &session, QString name,
                                                                   QString parentID, QString token,
                                                                   std::stop_token stop = {});
// One attempt: a folder creation is never repeated blindly.
QCoro::Task<UploadOutcome<QString>> createRemoteFolder(HttpSession &session, QString name, QString parentID,
                                                       QString token, std::stop_token stop = {});
// Finds or creates every folder of `relativePaths` (and their parents) below
// `destinationID`, level by level: the folders of one level at once, at most
// `width` requests in flight, each one only after its parent. Resolved folders
// go into `cache`, so a call that failed part-way and is made again (with a fresh
// token) does only the rest. A folder this run made is empty: below it (and below
// the destination when `freshDestination`) folders are made without a search
// first. The first failure stops the others of its level and is returned.
QCoro::Task<std::optional<UploadFailure>> mirrorRemoteFolders(HttpSession &session, QStringList relativePaths,
                                                              QString destinationID, FolderPathCache &cache,
                                                              QSet<QString> &madeThisRun, QString token,
                                                              qint64 width, std::stop_token stop = {});
// Every file (not folder) of the tree below `folderID`, keys prefixed with
// `prefix` + "/" when it is not empty. Any failed page fails the whole listing.
QCoro::Task<UploadOutcome<RemoteListing>> listRemoteFolder(HttpSession &session, QString folderID, QString prefix,
                                                           QString token, std::stop_token stop = {});

// The task's end as a finished folder: done, progress 1, the folder's web link.
void markFolderUploadDone(UploadTask &task, const std::optional<QString> &message, const QString &folderID);
QString driveWebFolderLink(const QString &folderID);

}
