#pragma once

#include "drive/DriveFile.h"
#include "foundation/HistoryEntry.h"

#include <QString>

#include <functional>
#include <optional>

class UserDefaults;

// One-line rules of the download queue about a Drive item and a finished file.

// A decimal integer with an optional sign that fits in 64 bits, else nothing.
std::optional<qint64> int64FromDecimalText(const QString &text);

// The bytes a download of `file` should produce: 0 for Google-native documents
// (exported, size unknown) and for a missing or unreadable size.
qint64 expectedDownloadBytes(const DriveFile &file);

// The history kind of a finished file download, by the file's source service.
EntryType downloadEntryType(const DriveFile &file);

// How a finished file reaches the desktop; replaceable so that tests launch nothing.
struct DownloadOpener {
    std::function<void(const QString &path)> open;   // with its default application
    std::function<void(const QString &path)> reveal; // its folder in the file manager

    static DownloadOpener system();
};

// Whether opening the file straight away is safe: documents, images, audio and
// video. Programs, desktop entries, scripts, packages, archives and anything
// marked executable are not, because opening them would run downloaded code.
bool isSafeToAutoOpen(const QString &path);

// With `kovi.autoOpenFile` on, opens a finished download, or shows it in its
// folder when opening it could run it. Returns what was done.
enum class AutoOpenAction { none, opened, revealed };
AutoOpenAction autoOpenDownloadedFile(const QString &path, const UserDefaults &defaults,
                                      const DownloadOpener &opener = DownloadOpener::system());
