#include "conflicts/LocalFileAttributes.h"

#include <QFile>

#include <sys/stat.h>

namespace {

bool readStat(const QString &path, struct stat *info)
{
    const QByteArray encoded = QFile::encodeName(path);
    return ::stat(encoded.constData(), info) == 0 || ::lstat(encoded.constData(), info) == 0;
}

qint64 nanoseconds(const struct timespec &time)
{
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}

LocalFileAttributes fileSizeAndModificationDate(const QString &path)
{
    struct stat info {};
    if (path.isEmpty() || !readStat(path, &info))
        return {};
    const qint64 milliseconds = static_cast<qint64>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000;
    return {static_cast<qint64>(info.st_size), QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)};
}

LocalFileStamp localFileStamp(const QString &path)
{
    struct stat info {};
    if (path.isEmpty() || !readStat(path, &info))
        return {};
    return {true,
            static_cast<qint64>(info.st_size),
            nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim),
            static_cast<quint64>(info.st_dev),
            static_cast<quint64>(info.st_ino)};
}

bool somethingExistsAt(const QString &path)
{
    struct stat info {};
    return !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}
