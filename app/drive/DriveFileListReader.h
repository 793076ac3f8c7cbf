#pragma once

#include "drive/DriveFile.h"

#include <QByteArray>

#include <optional>

// Reads a `files` page straight into records, without building a JSON document
// first: a listing is paged, and the next page can only be asked for once this
// one's token is read, so the time spent here is time the whole listing waits.
// It accepts and refuses exactly what DriveFileList::fromJson(parseBody(body))
// does (the same types per key, null as absent, unknown keys skipped, the last of
// repeated keys winning, the same nesting limit) and throws RecordJson::DecodeError
// where that would.
namespace DriveFileListReader {

DriveFileList read(const QByteArray &body);
// The same page appended to `items`, returning its token: a listing's records are
// then written once, where they stay. On a page that is not one `items` are left as
// they were, and DecodeError is thrown.
std::optional<QString> readOnto(const QByteArray &body, QList<DriveFile> &items);

// The page token a page most likely holds, found without reading the page: a
// token written as the page's first member (as Drive writes it) or as its last (as
// the loopback fakes do), without escapes. Only a hint, which read() confirms or
// not: it lets a listing ask for the next page while this one is still being read.
std::optional<QString> nextPageTokenHint(const QByteArray &body);

}
