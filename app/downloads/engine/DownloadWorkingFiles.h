#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The hidden working files of downloads, ".kovi-incoming-<UUID>" (a single
// stream's body) and ".kovi-merge-<UUID>" (a join), serve only the run that made
// them: a stream's resume record lives in memory and a join is never taken over.
// A crash, a kill, or a quit with a paused stream leaves them behind, each as
// large as a download. These sweeps take such files away and nothing else: only
// regular files of this user with exactly those names; links are never followed
// and folders never entered, but for the parts root's own working folders.
// Blocking file work: worker threads only.

// True for ".kovi-incoming-" or ".kovi-merge-" followed by an upper-case UUID.
bool isDownloadWorkingFileName(const QString &name);

// Removes from `folder` (not below it) the working files last changed before
// this process began, so never one that a task or a join of this process uses,
// even where a coarse file clock rounds times down.
void removeWorkingFilesOfEarlierRuns(const QString &folder);

// Removes from `folder` (not below it) the regular files of this user whose
// names `wanted` picks, however recent: for callers that know exactly which
// dead run's files they name. The folder may be a link; nothing in it is followed.
void removeOwnFilesNamed(const QString &folder, const std::function<bool(const QString &)> &wanted);

// Removes every ".kovi-merge-<UUID>" directly inside a part folder that the
// caller holds alone: a join there is a dead run's.
void removeMergeFilesIn(const QString &partFolder);

// At launch: removeWorkingFilesOfEarlierRuns in each folder, and the same for
// the working folders (and their private run folders) of its ".kovi_parts".
void sweepDownloadLeftoversAtLaunch(const QStringList &folders);
