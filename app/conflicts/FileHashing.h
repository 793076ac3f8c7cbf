#pragma once

#include "conflicts/ConflictInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Digests of local files and their text form, free of any shared state and
// callable from any thread. The file is read in chunks of `hashReadSize` into
// one buffer, so memory stays at one buffer however large the file is. These
// block: callers on the main thread hop to a worker first.

inline constexpr qint64 hashReadSize = 4 * 1024 * 1024;

// A digest, or the errno of the open or read that failed.
struct FileHash {
    std::optional<QString> digest; // lowercase hexadecimal: 32 characters for MD5, 64 for SHA-256
    int errorNumber = 0;
    explicit operator bool() const { return digest.has_value(); }
};

FileHash streamHash(const QString &path, HashAlgorithm algorithm);

// One two-character lowercase hexadecimal text per byte ("%02x"), in order;
// callers join them with no separator.
QStringList hexByteStrings(const QByteArray &digest);
