#pragma once

#include "conflicts/ConflictResolution.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

// What every party to a name conflict exchanges. The checker builds a
// ConflictInfo when a transfer would meet an existing file, the coordinator puts
// it before the user, and the transfer acts on the answer. Hash texts are never
// absent: the empty text means that no hash is available.

// One detected conflict. Only `resolution` changes after the checker built it
// (the bulk list records each row's answer there).
struct ConflictInfo {
    QUuid id;                                  // fresh for every check; the record's identity
    QString fileName;                          // the name concerned
    std::optional<QString> existingFilePath;   // the existing local file; absent when it is on Drive
    std::optional<QString> existingDriveFileID; // the existing Drive file; absent when it is local
    qint64 existingSize = 0;                   // 0 when its attributes are unreadable
    std::optional<QDateTime> existingModifiedAt;
    QString existingHash;                      // MD5 as hexadecimal text, or empty
    qint64 incomingSize = 0;                   // 0 when unavailable
    QString incomingHash;                      // MD5 as hexadecimal text, or empty
    bool hashesMatch = false;
    ConflictResolution resolution = ConflictResolution::ask;
};

// True only when both hashes are non-empty and equal once lowered to lower case.
bool hashesMatch(const QString &existingHash, const QString &incomingHash);

// The Drive file that an upload would meet, as the upload queue found it.
struct ExistingDriveFileInfo {
    QString id;                          // the file to replace when the answer is `replace`
    std::optional<QString> md5Checksum;  // as Drive reports it
    qint64 size = 0;                     // 0 when Drive gives no usable size
    std::optional<QDateTime> modifiedAt; // absent when missing or not parseable
};

// The digests the checker can compute.
enum class HashAlgorithm { md5, sha256 };
