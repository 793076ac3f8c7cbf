/*
 * Turns a Retry-After header into a wait in seconds. The value is trimmed of blanks, tried as a
 * plain number and, failing that, as an HTTP date measured against `now`; both results are capped
 * at the same longest wait.
 */
#include "platform/http/RetryAfter.h"

#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace RetryAfter {

namespace {

// Blank characters that are not line ends: tab and the space separators.
bool isInlineBlank(QChar c)
{
    // Separator_Space includes the no-break space, which the Latin-1 byte 0xA0 becomes.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimmedBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isInlineBlank(text.at(start)))
        ++start;
    while (end > start && isInlineBlank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

std::optional<double> delaySeconds(const QString &text)
{
    // toDouble would skip surrounding white space itself; a line end left in the
    // text makes it no number.
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); }))
        return std::nullopt;
    QByteArray latin = text.toLatin1();
    // std::from_chars accepts no leading plus sign. Only one is removed, so "++5" still fails, and
    // a lone "+" leaves an empty text that is refused below.
    if (latin.startsWith('+'))
        latin.remove(0, 1);
    double value = 0;
    const char *end = latin.constData() + latin.size();
    const auto [last, error] = std::from_chars(latin.constData(), end, value, std::chars_format::general);
    // The whole text must be used up: "1.5" gives 1.5, while "5s" stops at the "s" and gives
    // nothing. "1e999" is out of range and gives nothing as well.
    if (latin.isEmpty() || error != std::errc() || last != end || std::isnan(value) || value < 0)
        return std::nullopt;
    return value;
}

std::optional<QDateTime> httpDate(const QString &text)
{
    // "Wed, 21 Oct 2015 07:28:00 GMT"; the zone is written as GMT (or UTC).
    for (const char *zone : {"GMT", "UTC"}) {
        const QString suffix = QLatin1Char(' ') + QLatin1String(zone);
        if (!text.endsWith(suffix))
            continue;
        // The C locale keeps the English day and month names readable whatever the user's
        // language.
        QDateTime date = QLocale::c().toDateTime(text.chopped(suffix.size()), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
        if (!date.isValid())
            return std::nullopt;
        // Parsing yields local time; this keeps the clock digits and only changes the zone, so
        // 07:28:00 becomes 07:28:00 UTC.
        date.setTimeZone(QTimeZone::utc());
        return date;
    }
    return std::nullopt;
}

}

std::optional<double> retryAfterDelay(const std::optional<QByteArray> &header, const QDateTime &now)
{
    if (!header)
        return std::nullopt;
    const QString text = trimmedBlanks(QString::fromLatin1(*header));
    if (text.isEmpty())
        return std::nullopt;
    // "300" gives 120, and "0" is a valid wait of 0, unlike a date equal to `now`, which gives
    // nothing below.
    if (const auto value = delaySeconds(text))
        return std::min(longestWaitSeconds, *value);
    const auto date = httpDate(text);
    if (!date)
        return std::nullopt;
    const double ahead = static_cast<double>(now.msecsTo(*date)) / 1000.0;
    if (ahead <= 0)
        return std::nullopt;
    return std::min(longestWaitSeconds, ahead);
}

}
