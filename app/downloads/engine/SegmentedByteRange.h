#pragma once

#include <QtGlobal>

#include <vector>

// One part of a file fetched in parallel ranges: its position and its first and
// last byte (inclusive).
struct SegmentedByteRange {
    qint64 index = 0;
    qint64 start = 0;
    qint64 end = 0;

    qint64 length() const { return end - start + 1; }
    bool operator==(const SegmentedByteRange &) const = default;

    // The parts of a file of `total` bytes: `total` / `partSize` rounded up, held
    // between 2 and 4096, each `total` / count long and the last taking the
    // remainder. Empty when either number is 0 or less. Safe for any 64-bit total.
    static std::vector<SegmentedByteRange> split(qint64 total, qint64 partSize);
};

// Every caller cuts files into parts of this size, and only files at least this big.
inline constexpr qint64 segmentedPartSize = 64LL * 1024 * 1024;
