/*
 * Decides from file attributes alone whether a path may be started as a program. isRunnable first
 * tests the file that links lead to, then walks the folders up to the root twice, once along the
 * path as written and once along its canonical form. Each test can only refuse, and a failed stat
 * call refuses as well, so a missing file gives false.
 */
#include "social/TrustedToolFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace TrustedToolFile {
namespace {

bool ownedByUserOrSystem(const struct stat &attributes)
{
    return attributes.st_uid == ::geteuid() || attributes.st_uid == 0;
}

bool writableByOthers(const struct stat &attributes)
{
    return (attributes.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The folder and each folder above it: whoever may change one of them may put
// another file in the tool's place.
bool folderChainIsPrivateEnough(const QString &folder)
{
    QString current = QDir::cleanPath(QDir(folder).absolutePath());
    for (;;) {
        struct stat attributes {};
        // stat follows links, so a folder that is itself a link is judged here by its target; the
        // folders above that target are covered by the canonical walk in isRunnable.
        if (::stat(QFile::encodeName(current).constData(), &attributes) != 0 || !S_ISDIR(attributes.st_mode)
            || !ownedByUserOrSystem(attributes)
            || (writableByOthers(attributes) && (attributes.st_mode & S_ISVTX) == 0))
            return false;
        if (current == QLatin1String("/"))
            return true;
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return true;
        current = parent;
    }
}

}

bool isRunnable(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat attributes {};
    if (::stat(name.constData(), &attributes) != 0 || !S_ISREG(attributes.st_mode) || writableByOthers(attributes)
        || !ownedByUserOrSystem(attributes))
        return false;
    if (::access(name.constData(), X_OK) != 0)
        return false;
    const QFileInfo file(path);
    if (!folderChainIsPrivateEnough(file.absolutePath()))
        return false;
    // Comes back empty when the file has vanished since the stat call above.
    const QString real = file.canonicalFilePath();
    return !real.isEmpty() && folderChainIsPrivateEnough(QFileInfo(real).absolutePath());
}

}
