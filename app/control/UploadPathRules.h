#pragma once

#include <QString>

#include <optional>

// The local paths that an upload asked from outside the window may name. The
// caller may act for content the user never read (a web page, a document), so
// paths are taken only as absolute paths (a relative one would be read against
// the application's own folder), and the places where a home keeps its secrets
// are refused outright: the whole system, the whole home, and anything inside a
// hidden file or folder of the home (~/.ssh, browser profiles, keyrings). Pure
// but for the file-system look-ups of `refusal`.
namespace UploadPathRules {

// "~" and "~/rest" expanded against `home`, then lexically tidied (".", "..",
// repeated and trailing slashes); none when the result is not absolute.
std::optional<QString> standardized(const QString &path, const QString &home);

// Why the standardised `path` may not be uploaded, or none. Checks the path as
// written and the path its links lead to.
std::optional<QString> refusal(const QString &path, const QString &home);

// The path with its links resolved when it exists, else the path itself.
QString identity(const QString &path);

}
