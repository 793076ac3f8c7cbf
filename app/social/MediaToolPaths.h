#pragma once

#include <QString>
#include <QStringList>

// Where the media tools live on Linux, in one place: the names of the managed
// tools, the version argument of each, the PATH their child processes get, the
// system folders searched after the application's own copies, and the bundled
// copies' folder (the package's library folder, or the same place in a build
// tree). Pure and cheap: any thread may call these.
namespace MediaToolPaths {

inline const QString ytDlp = QStringLiteral("yt-dlp");
inline const QString ffmpeg = QStringLiteral("ffmpeg");

// Processed in this order by provisioning, verification and the diagnosis.
const QStringList &managedToolNames();

// "-version" for ffmpeg, "--version" for every other tool.
QString versionArgument(const QString &tool);

// The PATH of every child process that checks, updates or runs a tool. Only
// folders that root owns, so that a tool's own helpers (yt-dlp's python3 and
// ffmpeg) are never found in a folder the user's session may have put first.
inline const QString toolPATH = QStringLiteral("/usr/local/bin:/usr/bin:/bin");

// The folders searched after the managed and the bundled copy, in order.
const QStringList &systemCandidateFolders();

// This process's environment with PATH replaced by `toolPATH`.
QStringList toolEnvironment();

// The environment of a yt-dlp run: only what it needs to find its home, caches,
// proxy and the desktop's keyring (for browser cookies), with PATH replaced by
// `toolPATH`, a UTF-8 locale, and Python kept from the user's own site folder.
// Nothing that changes which code runs (PYTHONPATH, PYTHONHOME, LD_PRELOAD ...)
// is passed on.
QStringList minimalToolEnvironment();

// The folder of the bundled copies for an executable in `executableFolder`:
// "<folder>/../lib/kovi-radurevava/tools" for an installed package (the program
// in /usr/bin), else "<folder>/lib/kovi-radurevava/tools" for a build tree (the
// program at the build folder's top). Empty when neither exists.
QString bundledToolsFolder(const QString &executableFolder);

}
