#include "conflicts/ConflictInfo.h"
#include "conflicts/ConflictResolution.h"

#include <gtest/gtest.h>

TEST(ConflictResolutionText, OnlyTheExactRawValuesNameAnAnswer)
{
    struct Case {
        const char *text;
        std::optional<ConflictResolution> expected;
    };
    const Case cases[] = {
        {"ask", ConflictResolution::ask},
        {"replace", ConflictResolution::replace},
        {"ignore", ConflictResolution::ignore},
        {"rename", ConflictResolution::rename},
        {"Replace", std::nullopt},
        {" replace", std::nullopt},
        {"rename ", std::nullopt},
        {"RENAME", std::nullopt},
        {"", std::nullopt},
        {"skip", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ConflictResolutions::fromRawValue(QString::fromUtf8(c.text)), c.expected) << c.text;

    // Every answer survives the round trip through its stored text, in picker order.
    const std::array<ConflictResolution, 4> order = {ConflictResolution::ask, ConflictResolution::replace,
                                                     ConflictResolution::ignore, ConflictResolution::rename};
    EXPECT_EQ(ConflictResolutions::all, order);
    for (ConflictResolution resolution : ConflictResolutions::all)
        EXPECT_EQ(ConflictResolutions::fromRawValue(ConflictResolutions::rawValue(resolution)), resolution);
}

TEST(ConflictHashes, MatchOnlyWhenBothArePresentAndEqualIgnoringCase)
{
    struct Case {
        const char *existing;
        const char *incoming;
        bool match;
    };
    const Case cases[] = {
        {"9e107d9d372bb6826bd81d3542a419d6", "9e107d9d372bb6826bd81d3542a419d6", true},
        {"9E107D9D372BB6826BD81D3542A419D6", "9e107d9d372bb6826bd81d3542a419d6", true},
        {"9e107d9d372bb6826bd81d3542a419d6", "e4d909c290d0fb1ca068ffaddf22cbd0", false},
        {"", "9e107d9d372bb6826bd81d3542a419d6", false},
        {"9e107d9d372bb6826bd81d3542a419d6", "", false},
        {"", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hashesMatch(QString::fromLatin1(c.existing), QString::fromLatin1(c.incoming)), c.match)
            << c.existing << " / " << c.incoming;
}
