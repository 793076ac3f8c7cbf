#pragma once

#include "platform/http/HttpHeaders.h"

#include <QString>

#include <optional>

// How the response head of a Dropbox or OneDrive link becomes the name and MIME
// type of a file record. Servers and link owners choose these texts, so a name
// that reaches the preview or the download queue has passed the queue's own
// naming rules. Pure functions; any thread.
namespace SharedLinkHeaders {

// The name a share link reported, made usable: pieces between "/" and "\" joined
// with "-", then the download queue's rules (no control characters, no leading
// dots, no "." or "..", at most 200 UTF-8 bytes); `fallback` when nothing is left.
QString sanitizedSharedFileName(const QString &name, const QString &fallback);

// The media type of a "Content-Type" value, lower case and without parameters;
// "application/octet-stream" when there is none.
QString mimeTypeFromContentType(const std::optional<QString> &contentType);

// For a server that said only "application/octet-stream", the type the name's
// extension stands for (when the system's MIME database knows one).
QString refinedMimeType(const QString &name, const QString &mimeType);

// The preferred file-name extension of a MIME type, without the dot; empty when
// the MIME database knows none.
QString preferredExtension(const QString &mimeType);

// A header parameter without its surrounding blanks and one pair of enclosing
// double quotes; escapes are not interpreted.
QString unquotedHeaderValue(const QString &value);

// The file name a "Content-Disposition" value offers: the extended form
// (filename*=, percent-decoded as UTF-8) wins over the plain one (filename=).
std::optional<QString> contentDispositionFilename(const std::optional<QString> &value);

// A header's value as text: UTF-8 when it is valid UTF-8, else Latin-1 (what
// older servers put in a plain file name).
std::optional<QString> headerText(const HttpHeaders &headers, const QByteArray &name);

}
