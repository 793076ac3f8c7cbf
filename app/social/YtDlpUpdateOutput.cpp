/*
 * Picks versions, a short summary and a reason tag out of the text yt-dlp prints while updating
 * itself. Each function scans the output it is given and keeps nothing between calls; the only
 * lasting data is the constant table of failure words. The order of lines and of table rows
 * decides the result, since the first match wins.
 */
#include "social/YtDlpUpdateOutput.h"

#include "foundation/HandledErrorReporter.h"
#include "social/ToolOutputText.h"

#include <QStringList>

#include <vector>

namespace YtDlpUpdateOutput {
namespace {

constexpr qsizetype summaryLength = 300;

// Cut at `length` UTF-16 units without leaving half a surrogate pair.
QString cut(const QString &text, qsizetype length)
{
    if (text.size() <= length)
        return text;
    // With a length of 300, a high surrogate at index 299 has its partner at 300, outside the cut,
    // so the text ends after 299 units. The length must be at least 1, as the unit before the end
    // is read.
    qsizetype end = length;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// The words must be written in lower case: they are looked up in lowered output, and a capital
// letter would never match.
struct FailureRow {
    QStringList words;
    QString tag;
};

// First match wins: a 403 while downloading is GitHub's rate limit before it
// is a network failure.
const std::vector<FailureRow> &failureRows()
{
    // Specific causes stand above general ones. "urlopen error: certificate verify failed" holds
    // words of both the ssl and the network row and is tagged ssl because that row comes first.
    static const std::vector<FailureRow> rows{
        {{QStringLiteral("tempo limite"), QStringLiteral("timed out")}, QStringLiteral("timeout")},
        {{QStringLiteral("certificate"), QStringLiteral("ssl")}, QStringLiteral("ssl")},
        {{QStringLiteral("rate limit"), QStringLiteral("http error 403"), QStringLiteral("http error 429")},
         QStringLiteral("github_rate_limit")},
        {{QStringLiteral("urlopen error"), QStringLiteral("unable to download"), QStringLiteral("nodename nor servname"),
          QStringLiteral("connection")},
         QStringLiteral("network")},
        {{QStringLiteral("permission denied"), QStringLiteral("operation not permitted"), QStringLiteral("read-only")},
         QStringLiteral("permission")},
        {{QStringLiteral("checksum"), QStringLiteral("sha256"), QStringLiteral("signature")},
         QStringLiteral("verification")},
    };
    return rows;
}

}

std::optional<QString> parseVersionLine(const QString &prefix, const QString &output)
{
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (!line.startsWith(prefix))
            continue;
        // Skipping empty parts tolerates extra blanks: "Latest version:   2024.01.01 from x" gives
        // "2024.01.01".
        const QStringList words = line.mid(prefix.size()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A matching line without a word ends the search; later lines with the same prefix are not
        // tried.
        if (words.isEmpty())
            return std::nullopt;
        return words.first();
    }
    return std::nullopt;
}

QString summarizeUpdateOutput(const QString &output)
{
    QStringList lines;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        const QString trimmed = ToolOutputText::trimmedOfSpacesAndTabs(line);
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.isEmpty())
        return QStringLiteral("sem saída");
    // The last line is only the fallback. The search for ERROR is case-sensitive and stops at the
    // first hit, so later errors do not replace the first one.
    QString chosen = lines.last();
    for (const QString &line : lines) {
        if (line.contains(QLatin1String("ERROR"))) {
            chosen = line;
            break;
        }
    }
    // The reporter's redaction also cuts to 1000 characters, after redacting,
    // so that no secret survives as a fragment.
    return cut(HandledErrorReporter::redact(chosen), summaryLength);
}

// The status counts only when no word matches: -1 with "timed out" in the output is still
// "timeout", while -1 with empty output is "launch_failed".
QString classifyUpdateFailure(int status, const QString &output)
{
    const QString lowered = output.toLower();
    for (const FailureRow &row : failureRows()) {
        for (const QString &word : row.words) {
            if (lowered.contains(word))
                return row.tag;
        }
    }
    return status == -1 ? QStringLiteral("launch_failed") : QStringLiteral("unknown");
}

}
