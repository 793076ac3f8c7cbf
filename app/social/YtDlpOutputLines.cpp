#include "social/YtDlpOutputLines.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace YtDlpOutputLines {

std::vector<QByteArray> LineSplitter::append(const QByteArray &chunk)
{
    std::vector<QByteArray> lines;
    m_pending.append(chunk);
    qsizetype start = 0;
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        lines.push_back(m_pending.mid(start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

QString decode(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

std::optional<YtDlpProgress> parseProgress(const QString &line)
{
    const qsizetype at = line.indexOf(QLatin1String("PROG:"));
    if (at < 0)
        return std::nullopt;
    const QStringList pieces = line.mid(at + 5).split(QLatin1Char('|'));
    QString number = pieces.at(0);
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    YtDlpProgress progress;
    progress.percent = std::clamp(value / 100.0, 0.0, 0.99);
    if (pieces.size() > 1)
        progress.speed = pieces.at(1).trimmed();
    if (pieces.size() > 2)
        progress.eta = pieces.at(2).trimmed();
    return progress;
}

std::optional<QString> valueAfterPrefix(const QString &line, const QString &prefix)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(prefix))
        return std::nullopt;
    return trimmed.mid(prefix.size()).trimmed();
}

std::vector<QString> handledParts(const QString &line)
{
    std::vector<QString> parts;
    for (const QString &piece : line.split(QLatin1Char('\r'))) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            parts.push_back(trimmed);
    }
    return parts;
}

QString errorTextToClassify(const QString &standardError)
{
    // Logical lines end at line feeds (and the Unicode line separators). A lone
    // carriage return belongs to the line: yt-dlp writes it before a message
    // that overwrites a progress bar, as in "ERROR: \r[download] Got error: timed
    // out. Giving up after 3 retries", whose reason follows the return.
    static const QRegularExpression lineBreaks(QStringLiteral("\\r?[\\n\\x{85}\\x{2028}\\x{2029}]"));
    static const QRegularExpression returns(QStringLiteral("\\s*\\r\\s*"));
    static const QRegularExpression extractorAndId(QStringLiteral("\\[.*?\\]\\s*\\S+:\\s*"));
    QStringList kept;
    for (const QString &line : standardError.split(lineBreaks)) {
        const QString trimmed = QString(line).replace(returns, QStringLiteral(" ")).trimmed();
        if (!trimmed.isEmpty())
            kept.append(trimmed);
    }
    for (qsizetype i = kept.size() - 1; i >= 0; --i) {
        const qsizetype marker = kept.at(i).indexOf(QLatin1String("ERROR:"));
        if (marker < 0)
            continue;
        // What stood before the marker is a progress bar the error overwrote.
        const QString line = kept.at(i).mid(marker);
        QString reason = line;
        reason.remove(extractorAndId);
        return reason.isEmpty() ? line : reason;
    }
    if (!kept.isEmpty())
        return kept.constLast();
    return standardError;
}

}
