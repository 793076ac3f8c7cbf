#pragma once

#include <QString>

// When a finished file becomes durable: synced by the call that writes or
// installs it, or left in the page cache for a caller that syncs a whole tree of
// files once, before it records them as done (a folder download: a kill loses
// nothing the page cache holds, and after a power loss its record still stands and
// the next run fetches again any file whose size is not the listed one).
enum class FileDurability { syncEach, callerSyncsTree };

// What becomes of a file that is already at the destination when a finished file
// is put there.
enum class ExistingDestination {
    refuse,  // it stays; the install fails with EEXIST, also when it appeared a moment ago
    replace, // the caller was granted replacing it: it is swapped out in one step
};

// Puts the file `from` at `to` with one rename on one volume, so no one ever sees a
// partial file under the final name, then syncs the folder so the new name
// survives a crash (unless the caller syncs the tree itself). With `refuse` no file at `to` is ever replaced, even one that
// appears between a caller's check and this call (RENAME_NOREPLACE, or a hard
// link where the file system lacks it). Returns 0 or the errno of the failure;
// `from` stays where it was when it fails.
int installByRename(const QString &from, const QString &to, ExistingDestination existing,
                    FileDurability durability = FileDurability::syncEach);

// Syncs the file system that holds `path` (every file and name written there so
// far), for a caller that installed a tree with FileDurability::callerSyncsTree.
// Returns 0 or the errno of the failure.
int syncFileSystemOf(const QString &path);

// Syncs the folder that holds `path`, so a name made, renamed or removed there
// survives a power loss. Failures are ignored.
void syncContainingFolder(const QString &path);
