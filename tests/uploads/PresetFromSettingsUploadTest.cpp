// The transfer preset the user picks in the settings is the one the next upload
// runs with: the chunk requests one file takes at the loopback Drive follow the
// preset's chunk size.
#include "UploadQueueFixture.h"

#include "foundation/SettingKeys.h"
#include "foundation/TransferPreset.h"
#include "settings/SettingsPreferences.h"

namespace uploadtest {
namespace {

class PresetFromSettingsUpload : public UploadQueueFixture
{
protected:
    void TearDown() override
    {
        // The settings are the process's; leave them as the other tests expect.
        for (const QString &key : {SettingKeys::transferPreset, SettingKeys::maxConcurrent,
                                   SettingKeys::maxConcurrentUploads, SettingKeys::maxDownloadRetries,
                                   SettingKeys::maxUploadRetries})
            UserDefaults::shared().remove(key);
        UploadQueueFixture::TearDown();
    }
};

TEST_F(PresetFromSettingsUpload, TheNextUploadSendsChunksOfTheChosenPreset)
{
    // The upload protocol reads the application's own settings, as the window writes them.
    SettingsPreferences settings(UserDefaults::shared(), {});
    const QByteArray bytes = patternBytes(32 * kMiB + 1, 5);
    struct Case {
        TransferPreset preset;
        qint64 chunk;
        int chunkRequests;
    };
    int round = 0;
    for (const Case c : {Case{TransferPreset::safe, 8 * kMiB, 5}, Case{TransferPreset::maxSpeed, 32 * kMiB, 2},
                         Case{TransferPreset::fast, 16 * kMiB, 3}}) {
        SCOPED_TRACE(TransferPresets::rawValue(c.preset).toStdString());
        settings.applyPreset(c.preset); // what a press on the preset's row does
        const std::size_t before = server.requests().size();
        const QString name = QStringLiteral("video-%1.mov").arg(++round);
        const QUuid id = enqueue(writeFile(name, bytes));
        ASSERT_TRUE(waitUntil([&] { return task(id).status.state == UploadTask::State::done && ended(id); }, 60000));
        EXPECT_EQ(driveBytes(name.toStdString()), bytes.toStdString());

        std::vector<std::string> ranges;
        const auto all = server.requests();
        for (std::size_t i = before; i < all.size(); ++i) {
            if (all[i].method == "PUT" && all[i].hasHeader("Content-Range"))
                ranges.push_back(all[i].header("Content-Range"));
        }
        ASSERT_EQ(int(ranges.size()), c.chunkRequests);
        EXPECT_EQ(ranges.front(), "bytes 0-" + std::to_string(c.chunk - 1) + "/" + std::to_string(bytes.size()));
    }
}

}
}
