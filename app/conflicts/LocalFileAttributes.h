#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// What the conflict code reads of a local item. Links are followed; a link that
// leads nowhere is described by the link itself, so that it still counts as
// something that is there.

struct LocalFileAttributes {
    qint64 size = 0;                     // 0 when unreadable
    std::optional<QDateTime> modifiedAt; // absent when unreadable
};

// Any failure gives (0, absent).
LocalFileAttributes fileSizeAndModificationDate(const QString &path);

// Everything that tells whether a file changed since it was last hashed: size
// and modification time, plus the device, inode and change time, which a copy
// that keeps the modification time (cp -p, touch -r) cannot keep.
struct LocalFileStamp {
    bool readable = false;
    qint64 size = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedNanoseconds = 0;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const LocalFileStamp &) const = default;
};

LocalFileStamp localFileStamp(const QString &path);

// Whether anything (file, folder, link, even one that leads nowhere) has this path.
bool somethingExistsAt(const QString &path);
