#include "platform/http/ContentRange.h"

#include <QList>

namespace {

std::optional<std::int64_t> decimal(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (value > (INT64_MAX - digit) / 10)
            return std::nullopt; // does not fit
        value = value * 10 + digit;
    }
    return value;
}

}

std::optional<ContentRange> parseContentRange(const QByteArray &value)
{
    const QList<QByteArray> words = value.simplified().split(' ');
    if (words.size() != 2 || words.at(0).compare("bytes", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QList<QByteArray> rangeAndTotal = words.at(1).split('/');
    if (rangeAndTotal.size() != 2)
        return std::nullopt;
    const auto total = decimal(rangeAndTotal.at(1));
    if (!total || *total <= 0 || *total > largestPossibleFileBytes)
        return std::nullopt;
    const QList<QByteArray> bounds = rangeAndTotal.at(0).split('-');
    if (bounds.size() != 2)
        return std::nullopt;
    const auto start = decimal(bounds.at(0));
    const auto end = decimal(bounds.at(1));
    if (!start || !end || *start > *end || *end >= *total)
        return std::nullopt;
    return ContentRange{*start, *end, *total};
}
