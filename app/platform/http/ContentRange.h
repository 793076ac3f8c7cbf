#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// A satisfied byte range as a "Content-Range" header names it.
struct ContentRange
{
    std::int64_t start = 0;
    std::int64_t end = 0; // inclusive
    std::int64_t total = 0;

    bool operator==(const ContentRange &) const = default;
};

// Reads "bytes <start>-<end>/<total>" (the unit in any case, pieces separated by
// white space). Nothing for an unsatisfied range ("*"), numbers that are not plain
// decimals or do not fit in 64 bits, or anything but 0 <= start <= end < total.
std::optional<ContentRange> parseContentRange(const QByteArray &value);
