#pragma once

#include "drive/DriveFile.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

// Remote names made into safe local names, and the one folding rule by which names
// and paths of downloads are compared. The download queue names its files with
// them and the share-link resolver its folders and the names servers send, so
// both sit here, below the queue. Pure functions; any thread.

// Canonical composition, then case- and accent-insensitive folding: "Relatório.PDF"
// and "relatorio.pdf" have the same key. Width is not folded.
QString foldedKey(const QString &text);

// Linux takes at most 255 bytes per name; names built here stay well below it, so
// that a suffix such as " (1a2b3c4d-12)" or an export extension still fits.
inline constexpr int sanitizedNameMaxBytes = 200;
inline constexpr int fileNameMaxBytes = 255;

// Trims, replaces path and shell-hostile characters and control/format characters
// with "-", collapses runs of "-", trims spaces, dots and hyphens, falls back to
// `fallback` ("Arquivo" for files, "Pasta" for folders) when nothing is left, and
// keeps at most 180 characters (grapheme clusters) and 200 UTF-8 bytes.
QString sanitizedFileName(const QString &remoteName, const QString &fallback);

// The sanitised name of a Drive file, with the export extension appended for a
// Google-native document the queue exports (a share-link record names its export
// already).
QString localFileName(const DriveFile &file);

// `name` with `suffix` inserted before the extension ("relatorio (2).pdf"), or after
// the whole name for a folder or a name without one. The stem is cut (at a
// character boundary) when the result would exceed 255 bytes.
QString nameWithSuffix(const QString &name, const QString &suffix, bool isDirectory);

// The first `maxBytes` UTF-8 bytes of `text`, cut between grapheme clusters.
QString truncatedToUtf8Bytes(const QString &text, int maxBytes);

struct LocalNameCandidate {
    QString stableID;
    QString preferredName; // already sanitised
    bool isDirectory = false;
    bool operator==(const LocalNameCandidate &) const = default;
};

// Local names for the children of one folder that no two share (by folded key):
// the first in folded order keeps its name, a later one gets " (<8 hex of
// SHA-256(id)>)" or " (<hash>-k)". The outcome does not depend on listing order.
QHash<QString, QString> assignUniqueLocalNames(std::vector<LocalNameCandidate> candidates);
