#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

struct PendingTransfer;

// One Drive file or folder as the Drive API returns it, plus two fields of our own
// that let a shared-link item travel the same download road. An optional field the
// request did not ask for stays absent; nothing here invents a value. Items are
// told apart by `id` only: the record has no equality of its own.
//
// JSON both ways with the field names as keys: absent optionals are left out,
// unknown keys ignored, and a missing or mistyped key (a `size` sent as a number,
// `starred` as text) fails the decode with RecordJson::DecodeError.
struct DriveFile {
    QString id;
    QString name;
    QString mimeType;
    std::optional<QString> size; // decimal text, exactly as Drive sends it
    std::optional<QString> modifiedTime;
    std::optional<QString> resourceKey;
    std::optional<QStringList> parents;
    std::optional<bool> starred;
    std::optional<QString> thumbnailLink;
    std::optional<QString> driveId;
    std::optional<QString> md5Checksum;
    std::optional<QString> directDownloadURL; // shared-link items only
    std::optional<QString> sourceService;     // "google-drive-public", "dropbox", "onedrive"

    static inline const QString folderMimeType = QStringLiteral("application/vnd.google-apps.folder");

    // Exactly the folder MIME type (a shortcut to a folder is not a folder).
    bool isFolder() const { return mimeType == folderMimeType; }
    // The size for display ("1,5 MB"), or "--" when it is absent or not a decimal
    // 64-bit integer.
    QString formattedSize() const;
    // The symbol name views draw for the item ("folder.fill", "photo.fill", ...).
    QString iconName() const;

    nlohmann::json toJson() const;
    static DriveFile fromJson(const nlohmann::json &object);

    // The Drive item a download record stands for, or no value (uploads, and Drive
    // records missing their id or MIME type).
    static std::optional<DriveFile> fromPendingRecord(const PendingTransfer &record);
    // The other way: writes this item's name and Drive fields into a download
    // record, so that fromPendingRecord gives the item back.
    void copyIntoPendingRecord(PendingTransfer &record) const;
};
// Its members hold no pointer into the record itself, so a list of records grows
// by reallocating its block instead of moving every record one by one.
Q_DECLARE_TYPEINFO(DriveFile, Q_RELOCATABLE_TYPE);

// One page of a `files` listing.
struct DriveFileList {
    QList<DriveFile> files;
    std::optional<QString> nextPageToken;

    nlohmann::json toJson() const;
    static DriveFileList fromJson(const nlohmann::json &object);
    // Parses and decodes a reply body; throws RecordJson::DecodeError when it is not
    // a page (one bad item fails the whole page).
    static DriveFileList decode(const QByteArray &body);
};

// Reads a decimal signed 64-bit integer the way Drive writes sizes and quotas: an
// optional "+" or "-", then ASCII digits and nothing else. Nothing on any other
// text or on overflow.
std::optional<qint64> parseDriveInteger(const QString &text);
