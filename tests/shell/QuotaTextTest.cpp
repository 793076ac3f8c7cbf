/*
 * Fixes the quota texts, with decimal units, a comma for decimals and a dot for thousands, and the
 * used fraction, which stays between 0 and 1.
 */
#include "shell/drivesidebar/QuotaText.h"

#include <gtest/gtest.h>

namespace {

TEST(QuotaText, BytesInMegabytesGigabytesAndTerabytesOnly)
{
    // 999'960'000 bytes are 999.96 MB; the text moves up to "1 GB" instead of showing about a
    // thousand megabytes. Above terabytes there is no larger unit.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 MB"},
        {-5, "0 MB"},
        {1, "0 MB"},
        {500'000, "0,5 MB"},
        {15'000'000, "15 MB"},
        {999'960'000, "1 GB"},
        {7'500'000'000, "7,5 GB"},
        {15'234'000'000, "15,23 GB"},
        {2'000'000'000'000, "2 TB"},
        {30'000'000'000'000'000, "30.000 TB"},
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(QuotaText::bytes(count), QString::fromUtf8(text)) << count;
    // A limit of zero stands for no limit, unlike zero bytes used.
    EXPECT_EQ(QuotaText::limit(0), QStringLiteral("Ilimitado"));
    EXPECT_EQ(QuotaText::limit(15'000'000'000), QStringLiteral("15 GB"));
}

TEST(QuotaText, Fraction)
{
    EXPECT_DOUBLE_EQ(QuotaText::fraction(75, 100), 0.75);
    EXPECT_DOUBLE_EQ(QuotaText::fraction(150, 100), 1.0);
    // A zero limit gives 0 instead of a division by zero.
    EXPECT_DOUBLE_EQ(QuotaText::fraction(50, 0), 0.0);
    EXPECT_DOUBLE_EQ(QuotaText::fraction(-1, 100), 0.0);
}

}
