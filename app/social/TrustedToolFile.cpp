#include "social/TrustedToolFile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace TrustedToolFile {
namespace {

bool writableByOthers(const struct stat &attributes)
{
    return (attributes.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

bool folderIsPrivateEnough(const QString &folder)
{
    struct stat attributes {};
    if (::stat(QFile::encodeName(folder).constData(), &attributes) != 0)
        return false;
    return S_ISDIR(attributes.st_mode) && !writableByOthers(attributes);
}

}

bool isRunnable(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct stat attributes {};
    if (::stat(name.constData(), &attributes) != 0 || !S_ISREG(attributes.st_mode) || writableByOthers(attributes))
        return false;
    if (::access(name.constData(), X_OK) != 0)
        return false;
    const QFileInfo file(path);
    if (!folderIsPrivateEnough(file.absolutePath()))
        return false;
    const QString real = file.canonicalFilePath();
    return !real.isEmpty() && folderIsPrivateEnough(QFileInfo(real).absolutePath());
}

}
