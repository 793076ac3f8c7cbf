#pragma once

#include <map>
#include <optional>
#include <string>

// File-system path helpers shared by every tool. Paths stay byte strings: a
// Linux file name need not be valid UTF-8, so nothing here decodes them.
namespace LocalPaths {

std::string homeFolder();

// "~" and "~/rest" become the home folder; everything else is returned as is.
std::string expandTilde(const std::string &path);
std::string expandTilde(const std::string &path, const std::string &home);

// Lexically tidied: repeated and trailing slashes, "." and ".." components
// removed, as the application tidies its own folder paths.
std::string cleanPath(const std::string &path);

// A relative path is taken inside the process's current folder. The empty text
// names no file and stays empty (it is not the current folder).
std::string absolutePath(const std::string &path);

// Resolves every symbolic link; components that do not exist stay as written.
std::string resolveSymlinks(const std::string &path);

// True when a file or folder exists at the path (a link counts when its target exists).
bool exists(const std::string &path);

std::string joined(const std::string &folder, const std::string &name);

std::optional<std::string> environmentValue(const std::map<std::string, std::string> &environment,
                                            const std::string &name);

// The application's data folder, by the same rule as the application: a
// non-empty KOVI_APP_SUPPORT with a leading "~" expanded, else by the XDG
// rules $XDG_DATA_HOME/KoviRadurevava, else ~/.local/share/KoviRadurevava.
std::string dataFolder(const std::map<std::string, std::string> &environment);

// The application's preferences file: $XDG_CONFIG_HOME (else ~/.config) /
// com.brenvald.KoviRadurevavaV2.json.
std::string preferencesFile(const std::map<std::string, std::string> &environment);

// The running executable with links resolved (procfs), or empty when unknown.
std::string runningExecutable();

std::map<std::string, std::string> processEnvironment();

bool isValidUtf8(const std::string &text);

} // namespace LocalPaths
