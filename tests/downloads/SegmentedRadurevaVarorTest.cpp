#include "downloads/engine/SegmentedRadurevaVaror.h"

#include <gtest/gtest.h>

namespace {

PlatformError cocoa(qint64 code)
{
    PlatformError error;
    error.domain = ErrorDomain::cocoa;
    error.code = code;
    error.typeName = QStringLiteral("CocoaError");
    return error;
}

}

TEST(DiskFullError, RecognisesNoSpaceAtAnyDepth)
{
    struct Case {
        const char *name;
        PlatformError error;
        bool diskFull;
    };
    const std::vector<Case> cases{
        {"posix 28", PlatformError::posix(28), true},
        {"cocoa 640", cocoa(640), true},
        {"posix 5", PlatformError::posix(5), false},
        {"cocoa 28", cocoa(28), false},
        {"posix 640", PlatformError::posix(640), false},
        {"url wrapping cocoa wrapping posix 28",
         PlatformError::url(-3003, {}).withUnderlying(cocoa(512).withUnderlying(PlatformError::posix(28))), true},
        {"cocoa 512 wrapping posix 13", cocoa(512).withUnderlying(PlatformError::posix(13)), false},
        {"engine insufficientDiskSpace",
         SegmentedRadurevaVaror::make(SegmentedRadurevaVaror::Case::insufficientDiskSpace, QStringLiteral("x")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isDiskFullError(c.error), c.diskFull) << c.name;
}

TEST(DiskFullError, VeryDeepChainsAreWalkedWithoutRecursion)
{
    PlatformError error = PlatformError::posix(28);
    for (int i = 0; i < 20000; ++i)
        error = cocoa(512).withUnderlying(std::move(error));
    EXPECT_TRUE(isDiskFullError(error));
}

TEST(SegmentedRadurevaVaror, CasesKeepAStableTypeDomainAndCode)
{
    const PlatformError error =
        SegmentedRadurevaVaror::make(SegmentedRadurevaVaror::Case::insufficientDiskSpace, QStringLiteral("Espaço"));
    EXPECT_EQ(error.typeName, QStringLiteral("KoviRadurevava.SegmentedRadurevaVaror"));
    EXPECT_EQ(error.shortTypeName(), QStringLiteral("SegmentedRadurevaVaror"));
    EXPECT_EQ(error.domain, error.typeName);
    EXPECT_EQ(error.code, 3);
    EXPECT_EQ(error.caseName, QStringLiteral("insufficientDiskSpace"));
    EXPECT_TRUE(SegmentedRadurevaVaror::is(error, SegmentedRadurevaVaror::Case::insufficientDiskSpace));
    EXPECT_FALSE(SegmentedRadurevaVaror::is(error, SegmentedRadurevaVaror::Case::checksumMismatch));

    PlatformError lookalike = PlatformError::posix(3);
    lookalike.caseName = QStringLiteral("insufficientDiskSpace");
    EXPECT_FALSE(SegmentedRadurevaVaror::is(lookalike, SegmentedRadurevaVaror::Case::insufficientDiskSpace));
}
