#pragma once

#include "drive/DriveFile.h"

#include <QByteArray>

// Reads a `files` page straight into records, without building a JSON document
// first: a listing is paged, and the next page can only be asked for once this
// one's token is read, so the time spent here is time the whole listing waits.
// It accepts and refuses exactly what DriveFileList::fromJson(parseBody(body))
// does (the same types per key, null as absent, unknown keys skipped, the last of
// repeated keys winning, the same nesting limit) and throws RecordJson::DecodeError
// where that would.
namespace DriveFileListReader {

DriveFileList read(const QByteArray &body);

}
