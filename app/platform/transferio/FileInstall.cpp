#include "platform/transferio/FileInstall.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the file system knows no RENAME_NOREPLACE: a hard link fails with EEXIST
// when the name is taken, atomically, and the old name is then dropped.
int linkThenUnlink(const QByteArray &from, const QByteArray &to)
{
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    return 0;
}

}

int installByRename(const QString &from, const QString &to, ExistingDestination existing, FileDurability durability)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (existing == ExistingDestination::replace) {
        if (::rename(source.constData(), target.constData()) != 0)
            error = errno;
    } else if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
            error = linkThenUnlink(source, target);
            // No hard links either (some FUSE and FAT volumes): the last resort
            // checks first, which leaves a moment in which a new file could be
            // replaced.
            if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
                struct stat info;
                if (::lstat(target.constData(), &info) == 0)
                    error = EEXIST;
                else if (::rename(source.constData(), target.constData()) != 0)
                    error = errno;
                else
                    error = 0;
            }
        }
    }
    if (error == 0 && durability == FileDurability::syncEach)
        syncContainingFolder(to);
    return error;
}

int syncFileSystemOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int result = ::syncfs(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

void syncContainingFolder(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
