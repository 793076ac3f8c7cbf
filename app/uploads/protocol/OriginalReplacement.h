#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Which Drive file a confirmed upload may move to the trash as the original it
// replaces: one rule for single files and for the files of a folder. Never the file
// just confirmed as the upload's own (a retry can confirm the very copy an earlier
// run made, which a listing then names as the file already there), and nothing
// while Drive has not named the new file.
namespace OriginalReplacement {

// Whether `original` may go now that `confirmedID` stands as the upload's file.
bool mayTrash(const QString &original, const std::optional<QString> &confirmedID);

// The first of `candidates` (the file the upload was to replace, then the other
// files found at its place, newest first) that may go; none when none may.
std::optional<QString> firstToTrash(const QStringList &candidates, const std::optional<QString> &confirmedID);

}
