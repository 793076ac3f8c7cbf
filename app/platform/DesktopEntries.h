#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Installed applications as the desktop knows them: their .desktop files in the
// XDG data folders, and a launch through GLib's launcher (`gio launch`), which
// reads the entry's Exec line the way the desktop's own menus do. The stand-in
// for asking the platform for an application by its identifier and opening it.
namespace DesktopEntries {

// The first "<id>.desktop" under applications/ of $XDG_DATA_HOME (default
// ~/.local/share), then of each folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), trying the ids in order within each folder.
std::optional<QString> find(const QStringList &ids);

// Starts the application of `desktopFile` detached from this process; false
// when the launcher could not be started.
bool launch(const QString &desktopFile);

}
