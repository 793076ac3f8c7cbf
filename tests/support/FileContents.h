#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// The whole content of a small file, read or written in one go. Every test that
// needs it uses this one pair, so that test files built together in one unit
// never bring two candidates for the same call.
namespace kovi::test {

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

}
