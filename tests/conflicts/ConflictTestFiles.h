#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Real files for the conflict tests: names are written and listed as raw bytes,
// because the interesting cases are two Unicode spellings of one name.
namespace kovi::test::conflicts {

inline QByteArray pathBytes(const QString &folder, const QByteArray &name)
{
    return QFile::encodeName(folder) + '/' + name;
}

inline bool writeBytes(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    ::close(fd);
    return ok;
}

inline bool writeFile(const QString &folder, const QString &name, const QByteArray &content)
{
    return writeBytes(pathBytes(folder, name.toUtf8()), content);
}

inline QByteArray readBytes(const QByteArray &path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// The folder's entries as stored, sorted.
inline QList<QByteArray> entriesOf(const QString &folder)
{
    QList<QByteArray> names;
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return names;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(directory);
    std::sort(names.begin(), names.end());
    return names;
}

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

}
