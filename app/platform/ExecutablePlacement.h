#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Whether a program that another application will run later sits where only
// this user and the system can change it. Claude runs the path written into its
// configuration every time it starts, long after we wrote it: a program in a
// folder others may write to, or in a temporary place (the system's temporary
// folders, a memory file system, an AppImage's mount, which vanishes when the
// application quits), can be swapped for anything.
namespace ExecutablePlacement {

struct Rules {
    // Folders whose contents count as temporary; the default is the system's
    // temporary folder ($TMPDIR), /tmp, /var/tmp and /dev/shm.
    QStringList temporaryFolders = defaultTemporaryFolders();
    static QStringList defaultTemporaryFolders();
};

// The first place that makes `program` unsafe to hand to another program (the
// program itself, or one of its folders, as written or as its links resolve), or
// nothing when every one of them belongs to root or this user, none is group- or
// world-writable, and none is temporary. A program that does not exist gives its
// own path.
std::optional<QString> unsafePlace(const QString &program, const Rules &rules = {});

}
