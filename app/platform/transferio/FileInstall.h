#pragma once

#include <QString>

// What becomes of a file that is already at the destination when a finished file
// is put there.
enum class ExistingDestination {
    refuse,  // it stays; the install fails with EEXIST, also when it appeared a moment ago
    replace, // the caller was granted replacing it: it is swapped out in one step
};

// Puts the file `from` at `to` with one rename on one volume, so no one ever sees a
// partial file under the final name, then syncs the folder so the new name
// survives a crash. With `refuse` no file at `to` is ever replaced, even one that
// appears between a caller's check and this call (RENAME_NOREPLACE, or a hard
// link where the file system lacks it). Returns 0 or the errno of the failure;
// `from` stays where it was when it fails.
int installByRename(const QString &from, const QString &to, ExistingDestination existing);

// Syncs the folder that holds `path`, so a name made, renamed or removed there
// survives a power loss. Failures are ignored.
void syncContainingFolder(const QString &path);
