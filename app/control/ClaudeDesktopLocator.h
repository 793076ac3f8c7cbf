#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <optional>

// Claude Desktop as a running program and as an installed application. There is
// no official Linux build and no bundle identifier: the community packages run it
// as "claude-desktop" (a launcher script, or Electron with that name) and install
// "claude-desktop.desktop". The settings card asks it whether Claude Desktop runs,
// asks a running one to quit and opens it again.
namespace ClaudeDesktopLocator {

// The names a running Claude Desktop shows (executable or first argument).
QStringList processNames();
// The desktop entries that open it, in order of preference.
QStringList desktopEntryIds();

// The main process of the running Claude Desktop of this user, or nothing.
std::optional<pid_t> running();
bool isRunning(pid_t pid);
// Asks it to quit, the way closing its window would.
bool terminate(pid_t pid);
// Opens Claude Desktop through its desktop entry; nothing happens when none is
// installed. False when there was nothing to open or it could not be started.
bool launch();

}
