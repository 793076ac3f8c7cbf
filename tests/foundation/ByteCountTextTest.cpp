// The byte counts of every list come from one rule: exact halves round up in
// integers, so a size that was "1,1 MB" in the transfers panel is not "1 MB" in the
// conflict sheet or the Drive browser.
#include "foundation/ByteCountText.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

TEST(ByteCountText, ExactHalvesRoundUpInEveryStyle)
{
    struct Case {
        qint64 bytes;
        const char *fileStyle;
        const char *kilobytesToGigabytes;
        const char *megabytesToTerabytes;
    };
    // 1,150,000 and 1,005,000,000 have no exact binary fraction: a rounding in
    // doubles writes them as "1,1 MB" and "1 GB".
    const Case cases[] = {
        {1'500, "2 KB", "2 KB", "0 MB"},
        {2'500, "3 KB", "3 KB", "0 MB"},
        {1'050'000, "1,1 MB", "1,1 MB", "1,1 MB"},
        {1'150'000, "1,2 MB", "1,2 MB", "1,2 MB"},
        {1'005'000'000, "1,01 GB", "1,01 GB", "1,01 GB"},
        {2'675'000'000, "2,68 GB", "2,68 GB", "2,68 GB"},
        {999'950'000, "1 GB", "1 GB", "1 GB"},
        {999'949'999, "999,9 MB", "999,9 MB", "999,9 MB"},
        {1'234'565'000'000, "1,23 TB", "1234,57 GB", "1,23 TB"},
        {-1'050'000, "-1,1 MB", "-1,1 MB", "0 MB"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ByteCountText::fileStyle(c.bytes), QString::fromUtf8(c.fileStyle)) << c.bytes;
        EXPECT_EQ(ByteCountText::kilobytesToGigabytes(c.bytes), QString::fromUtf8(c.kilobytesToGigabytes)) << c.bytes;
        EXPECT_EQ(ByteCountText::megabytesToTerabytes(c.bytes), QString::fromUtf8(c.megabytesToTerabytes)) << c.bytes;
    }
}

TEST(ByteCountText, SmallCountsAndTheEndsOfTheRange)
{
    EXPECT_EQ(ByteCountText::fileStyle(0), QStringLiteral("Zero KB"));
    EXPECT_EQ(ByteCountText::fileStyle(1), QStringLiteral("1 byte"));
    EXPECT_EQ(ByteCountText::fileStyle(-1), QStringLiteral("-1 byte"));
    EXPECT_EQ(ByteCountText::fileStyle(999), QStringLiteral("999 bytes"));
    EXPECT_EQ(ByteCountText::kilobytesToGigabytes(0), QStringLiteral("Zero KB"));
    EXPECT_EQ(ByteCountText::kilobytesToGigabytes(499), QStringLiteral("0 KB"));
    EXPECT_EQ(ByteCountText::kilobytesToGigabytes(-499), QStringLiteral("0 KB"));
    EXPECT_EQ(ByteCountText::kilobytesToGigabytes(500), QStringLiteral("1 KB"));
    EXPECT_EQ(ByteCountText::megabytesToTerabytes(30'000'000'000'000'000), QStringLiteral("30.000 TB"));
    EXPECT_EQ(ByteCountText::everyUnit(std::numeric_limits<qint64>::max()), QStringLiteral("9,22 EB"));
    EXPECT_EQ(ByteCountText::everyUnit(std::numeric_limits<qint64>::min()), QStringLiteral("-9,22 EB"));
    EXPECT_EQ(ByteCountText::everyUnit(999'995'000'000'000), QStringLiteral("1 PB"));
}

}
