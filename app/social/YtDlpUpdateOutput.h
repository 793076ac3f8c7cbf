#pragma once

#include <QString>

#include <optional>

// Reading yt-dlp's self-update output: the versions it names before and after
// the update, and, when the update fails, a one-line summary and a reason tag
// for the failure report. Pure functions.
namespace YtDlpUpdateOutput {

inline const QString currentVersionPrefix = QStringLiteral("Current version: ");
inline const QString latestVersionPrefix = QStringLiteral("Latest version: ");

// The first word after `prefix` on the first line that begins with it exactly
// (case and blanks included); nothing without such a line or word.
std::optional<QString> parseVersionLine(const QString &prefix, const QString &output);

// The first line containing "ERROR" (else the last non-blank line), trimmed,
// redacted and cut to 300 characters; "sem saída" when every line is blank.
QString summarizeUpdateOutput(const QString &output);

// "timeout", "ssl", "github_rate_limit", "network", "permission", "verification",
// else "launch_failed" for status -1 and "unknown" for any other.
QString classifyUpdateFailure(int status, const QString &output);

}
