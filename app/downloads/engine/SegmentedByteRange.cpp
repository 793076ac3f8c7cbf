#include "downloads/engine/SegmentedByteRange.h"

#include <algorithm>

std::vector<SegmentedByteRange> SegmentedByteRange::split(qint64 total, qint64 partSize)
{
    if (total <= 0 || partSize <= 0)
        return {};
    // Rounded up without total + partSize - 1, which overflows near the 64-bit end.
    const qint64 rounded = total / partSize + (total % partSize != 0 ? 1 : 0);
    const qint64 count = std::clamp<qint64>(rounded, 2, 4096);
    const qint64 step = total / count;
    std::vector<SegmentedByteRange> ranges;
    ranges.reserve(static_cast<std::size_t>(count));
    qint64 start = 0;
    for (qint64 i = 0; i < count; ++i) {
        const qint64 end = i == count - 1 ? total - 1 : start + step - 1;
        ranges.push_back({i, start, end});
        start = end + 1;
    }
    return ranges;
}
