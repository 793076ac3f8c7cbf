#pragma once

#include "conflicts/ConflictInfo.h"
#include "uploads/protocol/UploadError.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

class HttpSession;

// A file of the same name in an upload's destination folder: the lookup that
// decides whether the user is asked about a name conflict, and the names that
// running uploads have settled but Drive does not show yet.
namespace SameNameFiles {

// The first file (not a folder, not trashed) called `name` in `folderID`, or none.
// Fails when the request fails after its attempts, when the reply is no file list,
// or when the folder id is no Drive id (nothing is sent then).
QCoro::Task<UploadOutcome<std::optional<ExistingDriveFileInfo>>>
findSameNameFile(HttpSession &session, QString name, QString folderID, QString token, std::stop_token stop = {});

// "stem (n).ext" by the path rules: the extension is what follows the last dot of
// the name (none when there is no dot), so "backup.tar.gz" becomes "backup.tar (2).gz".
QString numberedName(const QString &name, qint64 n);

}

// The names that uploads of this queue hold in a Drive folder while they run. Two
// uploads of one name into one folder may both find the name free in Drive; the
// one that settles second sees it held here and probes on, so that they never
// pick the same new name. One per queue, main thread only.
class UploadNameReservations
{
public:
    // Holds `name` in the account's folder for `taskID`; false when another task
    // holds it.
    bool reserve(const QString &account, const QString &folderID, const QString &name, const QUuid &taskID);
    bool isHeldByOther(const QString &account, const QString &folderID, const QString &name,
                       const QUuid &taskID) const;
    // Lets go of every name the task holds.
    void release(const QUuid &taskID);

private:
    static QString key(const QString &account, const QString &folderID, const QString &name);
    QHash<QString, QUuid> m_holders;
};
