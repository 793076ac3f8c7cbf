#pragma once

#include "drive/DriveFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// What resolving a share link gave: the linked file, or the shared folder with
// every downloadable file below it and its path inside that folder. Plain values:
// built on any thread, published by the resolver on the main thread, read by the
// link sheet and handed to the download queue entry by entry.

struct LinkPreviewEntry {
    DriveFile file;
    // Folder names below the shared folder joined by "/", each a safe name of its
    // own; empty for files at the top and for one-file previews.
    QString relativePath;

    // Rows and the selection are keyed by the file's id: two entries with one id
    // count as one.
    const QString &id() const { return file.id; }
    // The name, or the relative path, "/" and the name.
    QString displayPath() const;
};

// Stable, ascending by display path as a file manager orders names (case
// ignored, digit runs by their value): "Fotos 2/a" before "Fotos 10/a".
void sortEntriesByDisplayPath(QList<LinkPreviewEntry> &entries);

struct LinkPreview {
    enum class Kind { file, folder };

    // The size of a choice of entries, and whether it is only a lower bound.
    struct SizeEstimate {
        qint64 bytes = 0;
        int unknownCount = 0;       // counted entries whose size is missing or unreadable
        bool listingIsPartial = false;
        bool operator==(const SizeEstimate &) const = default;
    };

    Kind kind = Kind::file;
    DriveFile root;
    QList<LinkPreviewEntry> entries;
    // Read from Drive with the public API key because nobody was signed in.
    bool isPublic = false;

    // A one-file preview: `file` is the root and its only entry.
    static LinkPreview singleFile(const DriveFile &file, bool isPublic = false);

    // The entries whose file id is in `selection` (every entry without one). A
    // size that is absent, not a decimal 64-bit integer or negative counts as
    // unknown; a sum that would overflow stops at the largest value and counts the
    // entry as unknown too.
    SizeEstimate selectedBytes(const std::optional<QSet<QString>> &selection, bool listingIsPartial) const;
    // "1,5 MB", "Pelo menos 1,5 MB" when the figure is a lower bound, or "Tamanho
    // indisponível" when nothing of it is known.
    static QString selectedBytesLabel(const SizeEstimate &estimate);
};

// The request with which the main window opens the link sheet; a new id for every
// request, so the same link sent twice opens the sheet twice.
struct LinkSheetRequest {
    QUuid id = QUuid::createUuid();
    std::optional<QString> initialLink;
};
