#include "downloads/engine/DownloadWorkingFiles.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

const QLatin1String incomingPrefix(".kovi-incoming-");
const QLatin1String mergePrefix(".kovi-merge-");

// When this process began: taken before main, so before any download of it
// could write a file.
const qint64 processStartedAt = [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<qint64>(now.tv_sec);
}();

// Some volumes keep file times in steps of up to 2 s, rounded down: a file this
// process wrote just after it began may look older than its start.
constexpr qint64 coarseFileClockSeconds = 3;

bool hasUuidAfter(const QString &name, QLatin1String prefix)
{
    if (!name.startsWith(prefix))
        return false;
    const QString rest = name.mid(prefix.size());
    const QUuid id = QUuid::fromString(rest);
    return !id.isNull() && rest == id.toString(QUuid::WithoutBraces).toUpper();
}

using FolderFd = RegularFile::Descriptor;
using RegularFile::openOwnFolderAt;

QStringList entryNames(int folder)
{
    QStringList names;
    const int listed = ::dup(folder);
    if (listed < 0)
        return names;
    DIR *listing = ::fdopendir(listed);
    if (!listing) {
        ::close(listed);
        return names;
    }
    // The copy shares its position with the folder's descriptor, which an
    // earlier listing left at the end.
    ::rewinddir(listing);
    while (const dirent *entry = ::readdir(listing))
        names.append(QFile::decodeName(entry->d_name));
    ::closedir(listing);
    return names;
}

// Removes the regular files of this user in `folder` whose names `wanted` picks
// and that were last changed before `before` (seconds; none: any time).
void removeFilesAt(int folder, const std::function<bool(const QString &)> &wanted, std::optional<qint64> before)
{
    for (const QString &name : entryNames(folder)) {
        if (!wanted(name))
            continue;
        const QByteArray native = QFile::encodeName(name);
        struct stat info {};
        if (::fstatat(folder, native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_uid != ::geteuid())
            continue;
        if (before && static_cast<qint64>(info.st_mtim.tv_sec) >= *before)
            continue;
        ::unlinkat(folder, native.constData(), 0);
    }
}

std::optional<qint64> earlierRunsCutoff() { return processStartedAt - coarseFileClockSeconds; }

// The working folders of a parts root and the private run folders inside them.
void sweepPartsRootAt(int folder)
{
    const FolderFd root(openOwnFolderAt(folder, ".kovi_parts"));
    if (root.get() < 0)
        return;
    for (const QString &name : entryNames(root.get())) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const FolderFd working(openOwnFolderAt(root.get(), QFile::encodeName(name).constData()));
        if (working.get() < 0)
            continue;
        removeFilesAt(working.get(), isDownloadWorkingFileName, earlierRunsCutoff());
        for (const QString &inner : entryNames(working.get())) {
            if (!inner.startsWith(QLatin1String("run-")))
                continue;
            const FolderFd run(openOwnFolderAt(working.get(), QFile::encodeName(inner).constData()));
            if (run.get() >= 0)
                removeFilesAt(run.get(), isDownloadWorkingFileName, earlierRunsCutoff());
        }
    }
}

} // namespace

bool isDownloadWorkingFileName(const QString &name)
{
    return hasUuidAfter(name, incomingPrefix) || hasUuidAfter(name, mergePrefix);
}

void removeWorkingFilesOfEarlierRuns(const QString &folder)
{
    // The folder itself may be a link the user chose; nothing inside is followed.
    const FolderFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        removeFilesAt(fd.get(), isDownloadWorkingFileName, earlierRunsCutoff());
}

void removeOwnFilesNamed(const QString &folder, const std::function<bool(const QString &)> &wanted)
{
    const FolderFd fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        removeFilesAt(fd.get(), wanted, std::nullopt);
}

void removeMergeFilesIn(const QString &partFolder)
{
    const FolderFd fd(::open(QFile::encodeName(partFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() >= 0)
        removeFilesAt(fd.get(), [](const QString &name) { return hasUuidAfter(name, mergePrefix); }, std::nullopt);
}

void sweepDownloadLeftoversAtLaunch(const QStringList &folders)
{
    QSet<QString> seen;
    for (const QString &folder : folders) {
        const QString cleaned = QDir::cleanPath(folder);
        if (folder.isEmpty() || seen.contains(cleaned))
            continue;
        seen.insert(cleaned);
        const FolderFd fd(::open(QFile::encodeName(cleaned).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0)
            continue;
        removeFilesAt(fd.get(), isDownloadWorkingFileName, earlierRunsCutoff());
        sweepPartsRootAt(fd.get());
    }
}
