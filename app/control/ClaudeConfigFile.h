#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

// Claude's configuration files (Claude Desktop's and Claude Code's) belong to
// Claude: we read the "kovi-downloader" entry under "mcpServers" and change only
// that entry. Every other key keeps its value and its place (the object is read
// in order and written back in order). A file that is not a JSON object is never
// touched. Before its first change a file is copied once to "<file>.bak-kovi".
//
// A file reached through symbolic links (a dotfile manager's) is edited at its
// target, so the link stays a link. Claude may rewrite the file while we edit it:
// the file is read again just before our version takes its place, and the
// version we replaced is compared with the one our edit started from; a change
// that came in between is taken in and the edit made again on top of it.
namespace ClaudeConfigFile {

using Json = nlohmann::ordered_json;
using Edit = std::function<void(Json &root)>;

inline constexpr const char *backupExtension = "bak-kovi";

struct Outcome {
    enum class Kind { done, unreadable, invalid, writeFailed };
    Kind kind = Kind::done;
    QString detail; // what failed, in Portuguese, for writeFailed
    bool ok() const { return kind == Kind::done; }
};

// The entry's "command" when the file is a JSON object whose "mcpServers" object
// holds `name` as an object with a text "command"; nothing otherwise.
std::optional<QString> entryCommand(const QString &path, const QString &name);
// True when the file's "mcpServers" object holds `name`, whatever its value.
bool hasEntry(const QString &path, const QString &name);

// Applies `edit` to the file's object (an empty object when the file is absent)
// and replaces the file with the result, pretty-printed, mode 0600, creating its
// folder when needed.
Outcome edit(const QString &path, const Edit &edit);

// The file's own path after following every symbolic link on the way to it, also
// when the last link points to a file that does not exist yet.
QString resolvedPath(const QString &path);

}
