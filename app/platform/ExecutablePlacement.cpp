/*
 * Finds the first place on a program's path that is temporary or that a user other than root and
 * the effective one could change. unsafePlace examines the path as written and then the path with
 * its links resolved, since each has its own chain of folders. For each it compares the temporary
 * folders first and then climbs to the root with unsafeAlong; the file system type comes last.
 * Nothing is cached, so an answer describes only the moment of the call.
 */
#include "platform/ExecutablePlacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// The sticky bit makes no difference: a root-owned folder with mode 0755 passes, while 0775 and
// 1777 both count as changeable.
bool changeableByOthers(const struct stat &info)
{
    const bool ownerTrusted = info.st_uid == 0 || info.st_uid == ::geteuid();
    return !ownerTrusted || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool onMemoryFileSystem(const QString &path)
{
    struct statfs info {};
    if (::statfs(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

bool isInside(const QString &path, const QString &folder)
{
    // The added slash keeps /tmp from claiming /tmpfiles/app; the root already ends in one.
    return path == folder || path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

// The program and every folder above it, as written: a link on the way is
// itself replaceable by whoever may write to the folder holding it.
std::optional<QString> unsafeAlong(const QString &absolute)
{
    struct stat info {};
    // stat follows links, so a linked program is judged by its target's owner and mode.
    if (::stat(QFile::encodeName(absolute).constData(), &info) != 0 || changeableByOthers(info))
        return absolute;
    QString folder = QFileInfo(absolute).path();
    while (true) {
        if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
            return folder;
        // Linux reports mode 0777 for links, so judging them by it would reject every one. The
        // folders behind a link are examined when the resolved path is walked.
        if (!S_ISLNK(info.st_mode) && changeableByOthers(info))
            return folder;
        // Tested after the checks, so the root itself is examined too. The climb ends only for an
        // absolute path: /opt/app/run goes through /opt/app, /opt and /.
        if (folder == QStringLiteral("/"))
            return std::nullopt;
        folder = QFileInfo(folder).path();
    }
}

}

namespace ExecutablePlacement {

QStringList Rules::defaultTemporaryFolders()
{
    return {QDir::tempPath(), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"), QStringLiteral("/dev/shm")};
}

std::optional<QString> unsafePlace(const QString &program, const Rules &rules)
{
    const QString written = QDir::cleanPath(QFileInfo(program).absoluteFilePath());
    const QString resolved = QFileInfo(written).canonicalFilePath();
    if (resolved.isEmpty())
        return written;
    for (const QString &path : {written, resolved}) {
        for (const QString &temporary : rules.temporaryFolders) {
            const QString folder = QFileInfo(temporary).canonicalFilePath();
            // A temporary folder that does not exist resolves to an empty path, which isInside
            // would extend to "/" and so match every absolute path; hence the isEmpty test.
            if (isInside(path, QDir::cleanPath(temporary)) || (!folder.isEmpty() && isInside(path, folder)))
                return QFileInfo(path).path();
        }
        if (const std::optional<QString> place = unsafeAlong(path))
            return place;
    }
    // Catches a memory file system mounted outside the listed temporary folders.
    if (onMemoryFileSystem(QFileInfo(resolved).path()))
        return QFileInfo(resolved).path();
    return std::nullopt;
}

}
