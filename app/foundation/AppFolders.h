#pragma once

#include "foundation/SocialPlatform.h"

#include <QString>

#include <optional>

class UserDefaults;

// Where the system keeps its own files and where downloads go. On Linux the
// application folder is $XDG_DATA_HOME/KoviRadurevava (a non-empty
// KOVI_APP_SUPPORT, a leading "~" expanded to the home folder, overrides it,
// for both the application and kovi-mcp) and the caches folder
// $XDG_CACHE_HOME/KoviRadurevava, both created with mode 0700; an unset or
// relative XDG variable means ~/.local/share or ~/.cache, as the XDG rules say
// (and as kovi-mcp reads them). Downloads go to
// the folder named by `kovi.downloadFolder`, else to KoviRadurevava inside the
// XDG download folder.
//
// Every function may run on any thread. Folders are created on first use; a
// failure to create one is left to the first file operation in it.
namespace AppFolders {

inline constexpr const char *folderName = "KoviRadurevava";
inline constexpr const char *fallbackFolderName = "Midia";

QString applicationSupportDirectory();
QString cachesDirectory();

// Creates the folder and its missing parents with default attributes; failures
// are ignored and the path is returned all the same.
QString ensureDirectory(const QString &path);

// KoviRadurevava inside `base`, or, without one, inside the user's download
// folder (the home folder when the system names none); created when missing.
QString downloadsRoot(const QString &base = {});
// The same path, not created: for screens that only show where files will go.
QString downloadsRootPath(const QString &base = {});

// The folder stored in `kovi.downloadFolder` when the setting is an absolute
// path, whether or not the folder exists. Empty or relative text is no folder:
// it reads as no setting, for every reader of the setting.
std::optional<QString> storedDownloadFolder(const UserDefaults &defaults);

// The stored folder when it names an existing folder.
std::optional<QString> configuredDownloadFolder(const UserDefaults &defaults);
std::optional<QString> configuredDownloadFolder();

// The stored folder when it does NOT name an existing folder (removed, moved,
// unmounted, or a plain file): screens warn.
std::optional<QString> missingConfiguredDownloadFolder(const UserDefaults &defaults);
std::optional<QString> missingConfiguredDownloadFolder();

// The effective download folder: the configured one, used as it is, else
// downloadsRoot().
QString downloadDirectory();

// Creates YouTube/MP3 and YouTube/Video below the default download root (never
// below a configured folder).
void ensureSocialFolders();
// The default folder of a social download under `downloadsRoot`: the platform's
// folder ("YouTube", "Twitter-X", "Pesquisas", "Midias" ...), then "MP3" or
// "Video". Not created here.
QString socialDownloadFolder(const QString &downloadsRoot, SocialPlatform platform, bool audioOnly);

// One folder-name part made from free text: split at "/", "\" and ":", empty
// segments dropped, the rest joined with "-"; "Midia" when nothing is left.
// Control characters split like the separators, and a result made only of
// dots (".", "..") is "Midia" too, so the part never leaves its parent folder.
QString sanitizedFolderName(const QString &text);

}
