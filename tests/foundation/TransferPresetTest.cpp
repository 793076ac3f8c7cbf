// The transfer presets: the reading rule every reader shares, the numbers each
// preset decides, and what applying one writes.
#include "foundation/SettingKeys.h"
#include "foundation/TransferPreset.h"
#include "foundation/UserDefaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Store {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
};

}

TEST(TransferPreset, OnlyTheExactTextChoosesAPresetAndAnythingElseReadsAsFast)
{
    Store store;
    EXPECT_EQ(TransferPresets::read(store.defaults), TransferPreset::fast); // nothing stored
    struct Case {
        QString stored;
        std::optional<TransferPreset> exact;
    };
    const Case cases[] = {
        {QStringLiteral("Seguro"), TransferPreset::safe},
        {QStringLiteral("Rápido"), TransferPreset::fast},
        {QStringLiteral("Máxima velocidade"), TransferPreset::maxSpeed},
        {QStringLiteral("HD externo/lento"), TransferPreset::slowDisk},
        {QStringLiteral("Ma\u0301xima velocidade"), TransferPreset::maxSpeed}, // decomposed accent: the same text
        {QStringLiteral("seguro"), std::nullopt},                               // letter case matters
        {QStringLiteral("Rapido"), std::nullopt},                               // so do accents
        {QStringLiteral(" Seguro"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TransferPresets::fromRawValue(c.stored), c.exact) << c.stored.toStdString();
        store.defaults.setString(SettingKeys::transferPreset, c.stored);
        EXPECT_EQ(TransferPresets::read(store.defaults), c.exact.value_or(TransferPreset::fast)) << c.stored.toStdString();
        // Reading never rewrites what is stored.
        EXPECT_EQ(store.defaults.string(SettingKeys::transferPreset), c.stored);
    }
    store.defaults.setBool(SettingKeys::transferPreset, true); // not text at all
    EXPECT_EQ(TransferPresets::read(store.defaults), TransferPreset::fast);
}

TEST(TransferPreset, EachPresetDecidesItsConnectionsPartsChunkAndQueues)
{
    constexpr qint64 mib = 1024 * 1024;
    struct Case {
        TransferPreset preset;
        const char *raw;
        qint64 cap, parts, chunk;
        TransferPresets::QueueSettings queues;
    };
    const Case cases[] = {
        {TransferPreset::safe, "Seguro", 4, 2, 8 * mib, {2, 2, 5, 5}},
        {TransferPreset::fast, "Rápido", 12, 4, 16 * mib, {4, 4, 3, 3}},
        {TransferPreset::maxSpeed, "Máxima velocidade", 24, 8, 32 * mib, {8, 5, 3, 3}},
        {TransferPreset::slowDisk, "HD externo/lento", 2, 1, 8 * mib, {2, 1, 5, 5}},
    };
    ASSERT_EQ(std::size(cases), TransferPresets::all.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        EXPECT_EQ(TransferPresets::all[i], c.preset); // the list's order
        EXPECT_EQ(TransferPresets::rawValue(c.preset), QString::fromUtf8(c.raw));
        EXPECT_EQ(TransferPresets::fromRawValue(QString::fromUtf8(c.raw)), c.preset);
        const TransferPresets::Machinery machinery = TransferPresets::machinery(c.preset);
        EXPECT_EQ(machinery.connectionCap, c.cap) << c.raw;
        EXPECT_EQ(machinery.segmentsPerFile, c.parts) << c.raw;
        EXPECT_EQ(machinery.uploadChunkBase, c.chunk) << c.raw;
        EXPECT_EQ(TransferPresets::queueSettings(c.preset), c.queues) << c.raw;
        EXPECT_FALSE(TransferPresets::description(c.preset).isEmpty());
    }
}

TEST(TransferPreset, ApplyingWritesThePresetThenItsFourQueueSettingsInOrder)
{
    Store store;
    QStringList written;
    QObject::connect(&store.defaults, &UserDefaults::changed, [&](const QString &key) { written.append(key); });
    store.defaults.setString(SettingKeys::transferPreset, QStringLiteral("seguro"));
    written.clear();

    TransferPresets::apply(TransferPreset::slowDisk, store.defaults);
    EXPECT_EQ(written, (QStringList{SettingKeys::transferPreset, SettingKeys::maxConcurrent,
                                    SettingKeys::maxConcurrentUploads, SettingKeys::maxDownloadRetries,
                                    SettingKeys::maxUploadRetries}));
    EXPECT_EQ(store.defaults.string(SettingKeys::transferPreset), QStringLiteral("HD externo/lento"));
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxConcurrent), 2);
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxConcurrentUploads), 1);
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxDownloadRetries), 5);
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxUploadRetries), 5);

    // The numbers stay ordinary settings: applying `fast` afterwards puts its own back.
    store.defaults.setInteger(SettingKeys::maxConcurrent, 9);
    TransferPresets::apply(TransferPreset::fast, store.defaults);
    EXPECT_EQ(store.defaults.string(SettingKeys::transferPreset), QStringLiteral("Rápido"));
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxConcurrent), 4);
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxConcurrentUploads), 4);
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxDownloadRetries), 3);
    EXPECT_EQ(store.defaults.integer(SettingKeys::maxUploadRetries), 3);
}
