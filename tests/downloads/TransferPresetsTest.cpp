#include "downloads/engine/TransferPresets.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

TEST(TransferPresetLimits, TheStoredTextChoosesTheRowExactly)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.json")));
    EXPECT_EQ(transferPresetLimits(defaults), (TransferPresetLimits{12, 4})); // absent
    struct Case {
        QString stored;
        TransferPresetLimits limits;
    };
    const Case cases[] = {
        {QStringLiteral("Seguro"), {4, 2}},
        {QStringLiteral("Rápido"), {12, 4}},
        {QStringLiteral("Máxima velocidade"), {24, 8}},
        {QStringLiteral("HD externo/lento"), {2, 1}},
        {QStringLiteral("Ma\u0301xima velocidade"), {24, 8}}, // the same text, decomposed
        {QStringLiteral("Maxima velocidade"), {12, 4}},
        {QStringLiteral("máxima velocidade"), {12, 4}},
        {QStringLiteral("seguro"), {12, 4}},
        {QStringLiteral("rápido"), {12, 4}},
        {QString(), {12, 4}},
    };
    for (const Case &c : cases) {
        defaults.setString(SettingKeys::transferPreset, c.stored);
        EXPECT_EQ(transferPresetLimits(defaults), c.limits) << c.stored.toStdString();
    }
    defaults.setInteger(SettingKeys::transferPreset, 3); // not text at all
    EXPECT_EQ(transferPresetLimits(defaults), (TransferPresetLimits{12, 4}));
}

TEST(ConnectionBudget, QueueConcurrencyWithinThePresetCap)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.json")));
    struct Case {
        QString preset;
        std::optional<qint64> maxConcurrent;
        qint64 budget;
    };
    const Case cases[] = {
        {QStringLiteral("Seguro"), 4, 4},
        {QStringLiteral("Máxima velocidade"), 1, 8},
        {QStringLiteral("Rápido"), 3, 6},
        {QStringLiteral("Máxima velocidade"), 10, 20},
        {QStringLiteral("Máxima velocidade"), 25, 20},
        {QStringLiteral("Máxima velocidade"), std::nullopt, 8},
        {QStringLiteral("Máxima velocidade"), 0, 8},
        {QStringLiteral("HD externo/lento"), 10, 2},
    };
    for (const Case &c : cases) {
        defaults.setString(SettingKeys::transferPreset, c.preset);
        if (c.maxConcurrent)
            defaults.setInteger(SettingKeys::maxConcurrent, *c.maxConcurrent);
        else
            defaults.remove(SettingKeys::maxConcurrent);
        EXPECT_EQ(connectionBudget(defaults), c.budget) << c.preset.toStdString() << " " << c.maxConcurrent.value_or(-1);
    }
}

TEST(GlobalDownloadSemaphore, EachAcquisitionFollowsThePresetAndAStoppedWaiterHoldsNothing)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("s.json")));
    defaults.setString(SettingKeys::transferPreset, QStringLiteral("HD externo/lento"));
    AsyncSemaphore &semaphore = globalDownloadSemaphore();
    AsyncSemaphore::Permit a = acquireDownloadPermitBlocking(defaults, {});
    EXPECT_EQ(semaphore.limit(), 2);
    AsyncSemaphore::Permit b = acquireDownloadPermitBlocking(defaults, {});
    std::stop_source stopped;
    stopped.request_stop();
    AsyncSemaphore::Permit c = acquireDownloadPermitBlocking(defaults, stopped.get_token());
    EXPECT_FALSE(c);
    EXPECT_EQ(semaphore.inUse(), 2);
    // Raising the cap admits the next acquirer at once.
    defaults.setString(SettingKeys::transferPreset, QStringLiteral("Seguro"));
    AsyncSemaphore::Permit d = acquireDownloadPermitBlocking(defaults, {});
    EXPECT_TRUE(d);
    EXPECT_EQ(semaphore.limit(), 4);
    a.release();
    b.release();
    d.release();
    EXPECT_EQ(semaphore.inUse(), 0);
    EXPECT_EQ(listingSemaphore().limit(), 6);
}
