#include "platform/transferio/FolderExchange.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int exchangeFoldersBySyscall(const QString &from, const QString &to)
{
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) != 0)
        return errno;
    return 0;
}

int removeFolderTreeEntry(const char *path, const struct stat *, int, struct FTW *)
{
    ::remove(path);
    return 0;
}

// The tree goes without following any link inside it.
void removeFolderTree(const QString &path)
{
    ::nftw(QFile::encodeName(path).constData(), removeFolderTreeEntry, 32, FTW_DEPTH | FTW_PHYS);
}

void syncParentFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

}

int replaceFolder(const QString &newFolder, const QString &target, const FolderExchangeOptions &options)
{
    const QByteArray from = QFile::encodeName(newFolder);
    const QByteArray to = QFile::encodeName(target);
    const QString parent = QFileInfo(target).absolutePath();
    struct stat info {};
    if (::lstat(to.constData(), &info) != 0) {
        if (errno != ENOENT)
            return errno;
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
            // A file system without RENAME_NOREPLACE: checked just above, so a
            // plain rename is the best it allows.
            if (errno != EINVAL || ::rename(from.constData(), to.constData()) != 0)
                return errno;
        }
        syncParentFolder(parent);
        return 0;
    }

    const int exchanged = options.exchange ? options.exchange(newFolder, target) : exchangeFoldersBySyscall(newFolder, target);
    if (exchanged == 0) {
        // The old tree now sits at the new folder's hidden name.
        syncParentFolder(parent);
        removeFolderTree(newFolder);
        return 0;
    }
    if (exchanged != EINVAL && exchanged != ENOSYS && exchanged != ENOTSUP && exchanged != EOPNOTSUPP)
        return exchanged;

    const QString aside =
        parent + QStringLiteral("/.kovi-folder-old-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray asideName = QFile::encodeName(aside);
    if (::rename(to.constData(), asideName.constData()) != 0)
        return errno;
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        const int failure = errno;
        ::renameat2(AT_FDCWD, asideName.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        return failure;
    }
    syncParentFolder(parent);
    removeFolderTree(aside);
    return 0;
}
