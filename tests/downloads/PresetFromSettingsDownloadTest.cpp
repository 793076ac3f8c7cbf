// The transfer preset the user picks in the settings is the one the next Drive
// download runs with: the ranges of one large file that reach the loopback Drive
// at once are the preset's parts per file.
#include "DownloadManagerFixture.h"

#include "downloads/engine/SegmentedByteRange.h"
#include "foundation/TransferPreset.h"
#include "settings/SettingsPreferences.h"

#include <QDir>

namespace kovi::test {
namespace {

class PresetFromSettingsDownload : public DownloadManagerFixture {};

TEST_F(PresetFromSettingsDownload, TheNextDownloadOpensAsManyRangesAsTheChosenPresetAllows)
{
    SettingsPreferences settings(*defaults, {});
    // Nine parts; each range sends its first 64 KiB and is then held, so every
    // range the engine opens stays open and is counted at the server.
    const std::int64_t size = 9 * segmentedPartSize;
    fakes::FaultRule stall;
    stall.times = -1;
    stall.action.bodyFaults.stallAfterBytes = 64 * 1024;
    server.addFault(stall);

    struct Case {
        TransferPreset preset;
        int rangesAtOnce;
    };
    int round = 0;
    for (const Case c : {Case{TransferPreset::slowDisk, 1}, Case{TransferPreset::safe, 2},
                         Case{TransferPreset::maxSpeed, 8}, Case{TransferPreset::fast, 4}}) {
        SCOPED_TRACE(TransferPresets::rawValue(c.preset).toStdString());
        server.armStalls();
        settings.applyPreset(c.preset); // what a press on the preset's row does
        const std::string name = "grande-" + std::to_string(++round) + ".bin";
        manager->enqueueFile(driveFile("f-grande-" + std::to_string(round), name, fakes::patternBytes(size, round)),
                             destination(), account);
        ASSERT_TRUE(waitUntil([&] { return server.bodiesStalled() == c.rangesAtOnce; }, 30000))
            << server.bodiesStalled() << " " << manager->tasks().constLast().status.failureMessage.toStdString();
        // Nothing ends while every range is held, so no further range may start.
        EXPECT_FALSE(waitUntil([&] { return server.bodiesStalled() > c.rangesAtOnce; }, 500));

        manager->cancelAll();
        server.releaseStalls();
        ASSERT_TRUE(waitUntil([&] { return server.bodiesStalled() == 0; }, 15000));
        ASSERT_TRUE(waitIdle());
        // The cancelled run's working files go on a worker once the run let go of
        // them; the next round waits for that, so no removal is left running at the end.
        const QDir parts(destination() + QStringLiteral("/.kovi_parts"));
        waitUntil([&] { return !parts.exists() || parts.isEmpty(); }, 30000);
    }
}

}
}
