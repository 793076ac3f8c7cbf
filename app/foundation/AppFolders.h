#pragma once

#include <QString>

// Where the system keeps its own files. On Linux the application folder is
// $XDG_DATA_HOME/KoviRadurevava (KOVI_APP_SUPPORT overrides it, for both the
// application and kovi-mcp), the caches folder $XDG_CACHE_HOME/KoviRadurevava.
// Folders are created on first use with mode 0700; a failure to create one is
// left to the first file operation in it.
namespace AppFolders {

inline constexpr const char *folderName = "KoviRadurevava";

QString applicationSupportDirectory();
QString cachesDirectory();

// Creates the folder and its missing parents (the last one with mode 0700 when it
// is new); failures are ignored and the path is returned all the same.
QString ensureDirectory(const QString &path);

}
