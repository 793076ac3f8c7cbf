#pragma once

#include <QString>

// Which files the media tools may be run from. A tool is a program this process
// starts with the user's rights, so a file that someone else could have put in
// place is never run: the file must be a regular file (links are followed) that
// this user may execute, owned by this user or the system, and not writable by
// group or others; every folder on the way to it, and on the way to the file a
// link leads to, must be owned by this user or the system and not writable by
// group or others (unless sticky, as /tmp is: nobody else may then rename what
// it holds). Asked again before every run, since files change after a check.
// Only reads file attributes (a few stat calls): cheap enough for the main thread.
namespace TrustedToolFile {

bool isRunnable(const QString &path);

}
