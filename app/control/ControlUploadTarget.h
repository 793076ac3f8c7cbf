#pragma once

#include "uploads/protocol/ConfirmedSource.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <optional>

// What the control command "upload" needs of the account, the Drive browser and
// the upload queue, behind one adapter so the command's checks can be tested on
// their own. Main thread only.
class ControlUploadTarget {
public:
    struct Account {
        bool signedIn = false;
        QString email;
        bool needsDriveAuthorizationUpgrade = false;
    };
    struct Folder {
        QString id;
        QString name;
    };
    struct QueuedUpload {
        QUuid id;
        QString folderID;
        QString filePath;
        bool unfinished = false; // waiting, uploading or paused
    };

    virtual ~ControlUploadTarget() = default;

    virtual Account account() const = 0;
    // The folder shown in the Drive browser; "root" and "Meu Drive" at the top.
    virtual Folder currentFolder() const = 0;
    virtual QList<QueuedUpload> uploads() const = 0;
    // Queues what the user confirmed for the folder; the ids of the uploads it
    // added, in queue order. Each upload sends only its confirmed item, unchanged.
    virtual QList<QUuid> enqueue(const QList<ConfirmedSource> &sources, const QString &folderID,
                                 const std::optional<QString> &folderName) = 0;
};

// The user's say on an upload asked from outside the window: nothing is sent
// until the user has seen what goes where and accepted it.
class UploadConfirmer {
public:
    enum class Answer { accepted, refused, expired };

    struct Request {
        QStringList paths;      // files and folders, where their links lead: what will be uploaded
        QString destination;    // the Drive folder's name, or its id when the name is unknown
        QString account;        // the e-mail of the account that will upload
    };

    virtual ~UploadConfirmer() = default;
    virtual QCoro::Task<Answer> confirm(Request request) = 0;
    // The user accepted, but the request was refused when checked again: `reason`
    // says why nothing was sent, where the user answered.
    virtual void tellNotSent(QString reason) = 0;
};
