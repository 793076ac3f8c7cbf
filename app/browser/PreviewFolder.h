#pragma once

#include <QString>

#include <optional>

// Where downloaded previews of Drive files live: a folder of this user's alone
// (mode 0700, files 0600), never the system-wide temporary folder, because the
// files are copies of private Drive content. Under $XDG_RUNTIME_DIR when the
// session has one (a tmpfs that goes at logout), else in the caches folder.
// Emptied at launch and at quit, so no preview outlives the application.
namespace PreviewFolder {

inline constexpr const char *filePrefix = "kovi_preview_";

// The folder, created or repaired (mode 0700) when needed; nothing when no safe
// folder can be had (it exists as a link, belongs to another user or cannot be
// made private).
std::optional<QString> ensure(const QString &parentOverride = {});

// A new file name in `folder`: "kovi_preview_<UUID>" plus ".<extension>" when
// the extension is not empty.
QString newFilePath(const QString &folder, const QString &extension);

// Deletes every preview file in `folder` (names beginning with the prefix).
void sweep(const QString &folder);

}
