#pragma once

#include "downloads/engine/DownloadHolders.h"
#include "downloads/engine/DownloadResult.h"
#include "drive/DriveFile.h"
#include "platform/transferio/FileInstall.h"
#include "platform/transferio/ProgressiveJoin.h"
#include "platform/transferio/VerifiedFileAssembly.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The file-system side of downloads: room on the destination, folder paths from
// remote names that cannot leave the chosen folder, putting a finished download in
// place without ever showing a half-written file under the final name, the join of
// parts with its MD5, and size checks. Nothing here talks to the network. Every
// function blocks: call them on worker threads, never on the main thread.
//
// Working files sit on the destination's volume, so the last step is a rename:
// ".kovi-incoming-<UUID>" (a download copied in from another volume) beside the
// destination, and ".kovi-merge-<UUID>" (a join in progress) in the folder the
// caller names, the parts folder of a segmented download, where the next run of
// the same download finds it after a crash; UUIDs in upper case.
//
// A file already at the destination is replaced only when the caller says the
// user granted it (ExistingDestination::replace); otherwise installing fails and
// the file that appeared stays untouched, even one that appeared a moment ago.

using ProgressCallback = std::function<void(qint64 done, qint64 total)>;

qint64 localFileSize(const QString &path);
// Removes a file, or a folder with its content (links are removed, never followed).
void removeItemQuietly(const QString &path);
// Both paths (or, for a path that does not exist yet, its folder) are on one file system.
bool isSameVolume(const QString &a, const QString &b);
// A regular file with exactly 0600 becomes 0644; anything else stays.
void relaxOwnerOnlyPermissions(const QString &path);
// Linux has no quarantine mark: the safety it gave is the auto-open guard
// (DownloadItemRules.h). The source address is not written into an attribute:
// share links are capabilities.
void applyDownloadQuarantine(const QString &path);

// Free bytes for unprivileged users on the folder's volume, or nothing.
std::optional<qint64> availableVolumeCapacity(const QString &folder);
// Creates the destination's folder, then fails with insufficientDiskSpace when the
// free space is known and below `requiredBytes`.
std::optional<PlatformError> ensureFreeSpace(const QString &destination, qint64 requiredBytes);

// `folder` + "/" + `relativePath` when the path has no "..", ".", empty or absolute
// part and no NUL, and no existing link on its way leads outside `folder`; else
// the invalid-name error (general domain, code 514).
DownloadResult<QString> safeChildURL(const QString &relativePath, const QString &folder);

// The checks of safeChildURL for many paths under one folder (a whole tree's
// files): the folder and each parent on the way are resolved once, not once per
// path, so a tree of 10,000 files costs one look at each entry instead of a
// `realpath` of every prefix of every path. Each answer is the one safeChildURL
// gives for the same path while the tree does not change under it.
class SafeChildResolver
{
public:
    explicit SafeChildResolver(QString folder);
    DownloadResult<QString> resolve(const QString &relativePath);

private:
    QString m_folder;
    QString m_cleanFolder;
    QString m_root;
    QHash<QString, QString> m_walked; // relative prefix -> where walking it led
};
// Checks every path first (nothing is created when one is unsafe), then creates
// each folder in order.
std::optional<PlatformError> createDirectoriesSafely(const QStringList &relativePaths, const QString &folder);

// Writes `bytes` into a new file at `path` (mode 0600; it must not exist), synced
// to the disk unless the caller syncs the tree later. Returns 0 or the errno of the
// failure, after which no file is left at `path`.
int writeNewFile(const QString &path, const QByteArray &bytes, FileDurability durability);

// Puts a finished download at `destination`: moved into ".kovi-incoming-<UUID>"
// on one volume (a temporary file that already is one beside the destination
// stays where it is), or copied in 4 MiB chunks from another, its size checked
// against `expectedBytes` (when above 0), then renamed. The temporary file and
// the incoming file never stay behind; a failed or cancelled install leaves an
// existing destination as it was.
DownloadResult<QString> installDownloadedFile(const QString &temporaryFile, const QString &destination,
                                              qint64 expectedBytes, ActiveDownloadTaskBox &box,
                                              const ProgressCallback &progress, ExistingDestination existing,
                                              FileDurability durability = FileDurability::syncEach);

struct MergeOptions {
    ExistingDestination existing = ExistingDestination::refuse;
    // Where the merged file is made (on the destination's volume); empty: the
    // destination's folder.
    QString mergeFolder;
    // How the join copies; tests make it fail (a full disk).
    ProgressiveJoin::CopyChunk joinCopy;
};

// Joins the parts in order into ".kovi-merge-<UUID>", hashing the very bytes it
// joins, and installs it once its size equals `expectedBytes` and its MD5 equals
// `expectedMd5` (any case; none: no digest). On any failure the merged file goes
// and the parts stay as they were; a set flag ends it with the cancellation error.
std::optional<PlatformError> mergeSegmentPartsWithMD5(const QStringList &partFiles, const QString &destination,
                                                      qint64 expectedBytes, const std::optional<QString> &expectedMd5,
                                                      const TransferCancellationFlag &flag,
                                                      const MergeOptions &options = {});

// A new ".kovi-merge-<UUID>" path in `folder`.
QString newMergeFilePath(const QString &folder);

// The end of every verified join: given what the assembly's wait gave, fails
// (abandoning the merged file) on a stop, a failed join, a size other than
// `expectedBytes` or a digest other than `expectedMd5`, and otherwise installs
// the merged file, which is the very file that was hashed, at `destination`.
std::optional<PlatformError> installVerifiedJoin(VerifiedFileAssembly &assembly,
                                                 const VerifiedFileAssembly::Outcome &outcome,
                                                 const QString &destination, qint64 expectedBytes,
                                                 const std::optional<QString> &expectedMd5,
                                                 const TransferCancellationFlag &flag, ExistingDestination existing);

// Removes a file of the wrong size and fails with sizeMismatch; exported
// Google-native documents and unknown sizes (0) pass.
std::optional<PlatformError> validateDownloadedSize(const QString &path, qint64 expectedBytes, const DriveFile &file);

// A file-system failure with the errno and a Portuguese text naming the step.
PlatformError fileSystemError(int posixErrno, const QString &step);
