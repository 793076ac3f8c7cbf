#pragma once

#include "platform/RegularFile.h"

#include <QString>

// What a part folder holds is read back only when it is a regular file of this
// user with no other name. A link (symbolic or hard), a FIFO, a folder or another
// user's file found at the name of a part, head, prefix, tail, fold record or
// staging file is a lost part: the name is removed (nothing it points to, or that
// shares its bytes, is touched), and it is never opened, written through, sized,
// folded or counted as received. Every look at, open of and size of a file inside
// a part folder goes through here.
namespace PartFolderFiles {

struct Entry {
    bool present = false;   // a regular file of this user is at the name
    bool discarded = false; // something else was there and was removed
    qint64 size = -1;       // its size when present
};

// What is at `path`; anything but a regular file of this user goes.
Entry look(const QString &path);

// The size of the regular file at `path`, or -1 when there is none (what was
// there instead is gone).
qint64 sizeOrMissing(const QString &path);

// Opens the regular file at `path` with `flags` (RegularFile's rule: never a link,
// never blocking); when something else is at the name, it is removed and the
// result says notRegular, notOwned or hardLinked.
RegularFile::Opened open(const QString &path, int flags);

}
