#pragma once

#include <QString>

#include <optional>

// The local paths that an upload asked from outside the window may name, as
// the control commands see them. Paths are taken only as absolute paths (a
// relative one would be read against the application's own folder); what may
// not be uploaded at all is the rule kovi-mcp applies too
// (common/UploadPathRule.h): the system, the home and the folders that hold it,
// anything hidden in the home, kernel files, devices, pipes and sockets, and
// what this user may not read, each judged where its links lead.
namespace UploadPathRules {

// "~" and "~/rest" expanded against `home`, then lexically tidied (".", "..",
// repeated and trailing slashes); none when the result is not absolute.
std::optional<QString> standardized(const QString &path, const QString &home);

// Why the standardised `path` may not be uploaded, or none.
std::optional<QString> refusal(const QString &path, const QString &home);

// The path with its links resolved (parts that do not exist stay as written).
QString identity(const QString &path);

}
