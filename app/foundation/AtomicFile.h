#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

#include <sys/types.h>

// Writes a whole file so that readers only ever see the old or the new content:
// a temporary file in the same folder, flushed to disk, then renamed over the
// target. The file gets mode 0600 before it takes the target's name.
namespace AtomicFile {

struct Result {
    bool ok = true;
    int errorNumber = 0; // errno of the step that failed (ENOSPC for a full disk)
    QString step;        // "create", "read", "write", "sync", "rename"
    explicit operator bool() const { return ok; }
};

Result write(const QString &path, const QByteArray &bytes);

// Copies the file at `source` (following a symbolic link) to `path` the same
// way, the copy getting `permissions` before it takes the target's name: a
// program started from `path` runs the whole old file or the whole new one,
// never half of each.
Result copyFile(const QString &source, const QString &path, mode_t permissions);

// Removes what a write, replace or copy to `path` left behind when its process
// was killed: the temporaries beside `path`, named "." + its name + "." and six
// letters or digits. Only regular files of this user with exactly that name go;
// a link of that name stays, and nothing is followed. The caller makes sure that
// no write to `path` is under way meanwhile (that write would lose its file), or
// gives `olderThan`: a temporary changed more recently may be another program's
// write under way, and stays.
void removeAbandonedTemporaries(const QString &path, std::chrono::seconds olderThan = std::chrono::seconds(0));

// What replace() took the place of.
struct Replaced {
    bool known = false;   // false: the file system cannot exchange files; a plain rename was made
    bool existed = false; // a file was there
    QString path;         // when one was: that file, now under a hidden name beside the target; the caller removes it
};

// Like write(), for a file that other programs replace too: the new content takes
// the target's place in one exchange, and the file it replaced is handed back.
// A caller that merged its changes into what it had read can so tell whether
// another writer came in between, and take their change in instead of losing it.
Result replace(const QString &path, const QByteArray &bytes, Replaced &replaced);

// Copies `path` to `path + "." + extension` (never replacing an existing copy) and
// returns the copy's path, or an empty text when the copy could not be made.
QString copyAside(const QString &path, const QString &extension);

// Keeps a file the system could not read: copies it aside as
// "<name>.corrupt-<UUID>" and returns the copy's path, or an empty text when the
// copy could not be made.
QString copyUnreadableAside(const QString &path);
// The same for content that is no longer at `path`: moves `source` (in the same
// folder) to that name. Returns the new path, or an empty text.
QString moveUnreadableAside(const QString &source, const QString &path);

// Tests inject write failures here: the function gets the target path and returns
// an errno to fail with, or 0 to write normally. Pass an empty function to reset.
void setFailureInjectorForTesting(std::function<int(const QString &)> injector);

}
