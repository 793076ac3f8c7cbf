#pragma once

#include "foundation/ConfirmedItem.h"
#include "platform/RegularFile.h"
#include "uploads/protocol/UploadError.h"

#include <QString>

#include <optional>

// The file or folder the user saw and accepted in the window's question about
// an upload asked from outside the window: a place with no link in it, known by
// its device, inode and creation time (a number freed by a removal is soon given
// to the next item made) and, for a file, its size and modification time. It
// travels with the queued upload, and the upload opens its place without
// following a link and without blocking, and reads only when what it opened is
// still that item: a file swapped, changed or replaced by a link since then
// fails with confirmedSourceChanged and nothing of it is sent. A folder's own
// size and time change whenever something inside it does, so they count only
// where the file system keeps no creation time.
struct ConfirmedSource : ConfirmedItem {
    // The regular file or folder at `path` now, a link at that name not
    // followed; none for anything else and for nothing at all.
    static std::optional<ConfirmedSource> of(const QString &path);

    // Opens the place for reading when it still holds the item confirmed.
    UploadOutcome<RegularFile::Descriptor> open() const;
};
