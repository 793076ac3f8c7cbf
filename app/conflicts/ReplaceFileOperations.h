#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The file-system calls that replacing an existing file makes, on raw byte
// paths (a Linux name is bytes, and the entry found on disk must be moved under
// exactly its own bytes). Each answers 0 or the errno of the failure. Tests put
// a wrapper in place that fails chosen calls.
class ReplaceFileOperations {
public:
    virtual ~ReplaceFileOperations() = default;

    // The folder's entry names, "." and ".." left out; nothing when it cannot be read.
    virtual std::optional<QList<QByteArray>> list(const QByteArray &folder) = 0;
    // Whether something has the path (a link is not followed) and whether it is a folder.
    virtual int inspect(const QByteArray &path, bool *isFolder) = 0;
    // Never replaces what has the new name: EEXIST instead.
    virtual int moveWithoutReplacing(const QByteArray &from, const QByteArray &to) = 0;
    // Files and links only; a folder is never removed here.
    virtual int removeFile(const QByteArray &path) = 0;

    static ReplaceFileOperations &real();
};

// A rename that never overwrites: renameat2 with RENAME_NOREPLACE; on a file
// system without that flag, a hard link and an unlink; on one without hard
// links either (FAT, some network shares), a look and a plain rename.
int renameWithoutReplacing(const QByteArray &from, const QByteArray &to);
