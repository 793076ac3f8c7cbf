#pragma once

#include <QString>

// Everything that turns outside text (folder and file ids, search text) into a
// Drive request. Ids come from server replies, favourites, pending records and the
// control socket; none of them may change a query or a request path. So an id is
// used only when it has the shape of a Drive id, and every text literal inside a
// Drive query ("q") is escaped.
namespace DriveIds {

// Letters, digits, "-" and "_" (which "root" and every Drive, shared drive and
// file id have), at most 512 of them.
bool isValid(const QString &id);

}

namespace DriveQueryText {

// The text with "\" and "'" escaped for a single-quoted literal of a Drive query.
QString escapeLiteral(const QString &text);

// "'<folder>' in parents and trashed=false"
QString inParents(const QString &folderId);

// The first `count` user-perceived characters (grapheme clusters) of `text`.
QString firstCharacters(const QString &text, int count);

inline constexpr int longestSearch = 255; // user-perceived characters

// The search text as it goes into a query: white space and line breaks trimmed
// from both ends, cut to its first 255 user-perceived characters, then "\" doubled
// and "'" and "\"" given a backslash each.
QString preparedSearchText(const QString &text);
// "name contains '<prepared>' and trashed=false"
QString nameContains(const QString &prepared);

inline const QString starred = QStringLiteral("starred=true and trashed=false");
inline const QString sharedWithMe = QStringLiteral("sharedWithMe=true and trashed=false");

}
