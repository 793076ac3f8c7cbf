#pragma once

#include <QString>
#include <QUuid>

// A "Substituir" run places its finished download beside the file it replaces
// under a hidden name made from its run id, then swaps it in; earlier runs also
// left yt-dlp's working files (".part", ".ytdl", fragments) named from that one.
// A run a crash or a quit cut off between the two steps leaves the hidden file
// behind. The saved item keeps the run id, so the launch
// can take away exactly that run's files: never another run's, never a link,
// never a folder, never a file of another user. Blocking: worker threads only.

// ".kovi-incoming-<run id>": every working file of the run starts with it.
QString replacementWorkingStem(const QUuid &runID);

// The hidden name of the run's download of `finalName`: the stem and its extension.
QString replacementWorkingName(const QUuid &runID, const QString &finalName);

// Removes from `folder` (not below it) the regular files of this user whose
// names start with the run's stem.
void removeReplacementWorkingFiles(const QString &folder, const QUuid &runID);
