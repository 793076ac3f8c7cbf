/*
 * Decodes tool output and trims its lines without altering anything else.
 */
#include "social/ToolOutputText.h"

#include <QStringDecoder>

namespace ToolOutputText {

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    // The decoder substitutes characters for malformed bytes, so only this flag reveals them.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString trimmedOfSpacesAndTabs(const QString &line)
{
    const auto blank = [](QChar character) { return character == QLatin1Char(' ') || character == QLatin1Char('\t'); };
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && blank(line.at(start)))
        ++start;
    while (end > start && blank(line.at(end - 1)))
        --end;
    // A blank line leaves start equal to end, giving an empty string.
    return line.mid(start, end - start);
}

}
