#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// The largest size a reply may announce for a file (8 PiB, 2^53 bytes): far
// beyond any file a server holds, and the largest count that stays exact where
// sizes travel as JSON numbers or progress fractions. A reply that announces more
// (a "Content-Length" or a "Content-Range" total of 2^63 - 1) is an invalid
// reply, not a file that changed or a disk too small.
inline constexpr std::int64_t largestPossibleFileBytes = std::int64_t(1) << 53;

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
// decimals or do not fit in 64 bits, a total beyond largestPossibleFileBytes, or
// anything but 0 <= start <= end < total.
std::optional<ContentRange> parseContentRange(const QByteArray &value);
