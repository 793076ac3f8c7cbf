#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

// One progress event of a download run: `percent` stays at or below 0.99 while
// yt-dlp works and is 1 only in the final event, which alone names the file.
struct YtDlpProgress {
    double percent = 0;
    QString speed; // as yt-dlp prints it, trimmed; empty when not given
    QString eta;
    std::optional<QString> filePath;

    friend bool operator==(const YtDlpProgress &, const YtDlpProgress &) = default;
};

// How the lines yt-dlp writes are read. Output arrives in pipe-sized chunks that
// may end inside a line or inside a multibyte character, so chunks are split at
// the line-feed byte first and each complete line is decoded on its own
// (invalid bytes become replacement characters): a title split across two reads
// survives, and no line is ever dropped for its encoding.
namespace YtDlpOutputLines {

inline const QString filePathPrefix = QStringLiteral("__KOVI_FILEPATH__:");
inline const QString targetPrefix = QStringLiteral("__KOVI_TARGET__:");

// Keeps the incomplete tail of a byte stream between chunks.
class LineSplitter {
public:
    // The complete lines (without their line feed) that `chunk` finishes.
    std::vector<QByteArray> append(const QByteArray &chunk);
    // What came after the last line feed (dropped when the stream ends).
    const QByteArray &pending() const { return m_pending; }

private:
    QByteArray m_pending;
};

// The text of a byte line or buffer; invalid UTF-8 becomes U+FFFD.
QString decode(const QByteArray &bytes);

// A line of the form "PROG:<percent>%|<speed>|<eta>" anywhere in `line`; nothing
// when there is no "PROG:" or its first piece is not a number.
std::optional<YtDlpProgress> parseProgress(const QString &line);

// The text after `prefix` (trimmed) when the trimmed line begins with it.
std::optional<QString> valueAfterPrefix(const QString &line, const QString &prefix);

// The pieces of one decoded output line that are handled one by one: split at
// carriage returns (a progress bar written without --newline), each trimmed,
// empty ones dropped.
std::vector<QString> handledParts(const QString &line);

// The text of a failed download to classify: the last logical line of the error
// output (carriage returns inside it read as blanks) that holds "ERROR:", from
// that marker on and without the "[extractor] id:" before the reason; else the
// last non-empty line; else the whole text.
QString errorTextToClassify(const QString &standardError);

}
