#pragma once

#include <QString>

// Which files the media tools may be run from. A tool is a program this process
// starts with the user's rights, so a file that someone else could have put in
// place is never run: the file must be a regular file (links are followed) that
// this user may execute, and neither it, nor the folder that holds it, nor the
// folder of the file a link leads to may be writable by group or others.
// Only reads file attributes: cheap enough for the main thread.
namespace TrustedToolFile {

bool isRunnable(const QString &path);

}
