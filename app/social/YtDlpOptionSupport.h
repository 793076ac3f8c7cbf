#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <stop_token>

// Which of the newer yt-dlp options the copy about to run understands. The
// bundled copy may be older than the managed one after a self-update, and an
// older yt-dlp refuses an unknown option outright, so such options are passed
// only when the copy's own help lists them. The help is read once per file
// (path, size, modification time and inode), so an update is seen at once.
// Blocks for one short run the first time: call it off the main thread.
namespace YtDlpOptionSupport {

// The options that are passed only when supported.
const QStringList &optionalOptions();

// True when `option` appears in the help text of the yt-dlp at `path`. A copy
// whose help cannot be read supports none of the optional options.
bool supports(const QString &path, const QString &option, std::stop_token stop = {},
              std::chrono::milliseconds limit = std::chrono::seconds(60));

// Whether a help text lists `option` as an option of its own.
bool helpListsOption(const QString &helpText, const QString &option);

// Forgets what was learned (tests).
void resetForTesting();

}
