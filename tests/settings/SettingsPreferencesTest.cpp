// The stored preferences as the settings views see them: shown as stored, the
// stepper rule, applying presets, the folder row, the notification side effect,
// and changes from another view or another program.
#include "foundation/AtomicFile.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "settings/SettingsPreferences.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using kovi::test::waitUntil;

namespace {

struct Fixture {
    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("settings.json"))};
    int authorizationRequests = 0;
    QString askedAt;
    std::optional<QString> answer;
    SettingsPreferences preferences{defaults,
                                    {[this] { ++authorizationRequests; },
                                     [this](const QString &start, std::function<void(std::optional<QString>)> chosen) {
                                         askedAt = start;
                                         chosen(answer);
                                     }}};
};

}

TEST(SettingsStepper, PressesMoveOnlyInsideTheRangeAndOutOfRangeValuesOnlyTowardsIt)
{
    struct Case {
        qint64 value, minimum, maximum;
        std::optional<qint64> minus, plus;
    };
    const Case cases[] = {
        {10, 1, 10, 9, std::nullopt}, // at the top: plus does nothing
        {1, 1, 10, std::nullopt, 2},  // at the bottom: minus does nothing
        {5, 1, 10, 4, 6},
        {8, 1, 5, 7, std::nullopt}, // stored above the range, shown as stored
        {0, 1, 10, std::nullopt, 1}, // stored below it
    };
    for (const Case &c : cases) {
        EXPECT_EQ(steppedValue(c.value, c.minimum, c.maximum, -1), c.minus) << c.value;
        EXPECT_EQ(steppedValue(c.value, c.minimum, c.maximum, +1), c.plus) << c.value;
    }
}

TEST(SettingsPreferences, AbsentKeysShowTheirDefaultsAndStayAbsent)
{
    Fixture f;
    EXPECT_TRUE(f.preferences.confirmTrash());
    EXPECT_FALSE(f.preferences.autoOpenFile());
    EXPECT_TRUE(f.preferences.notificationsEnabled());
    EXPECT_FALSE(f.preferences.allowBrowserCookies());
    EXPECT_FALSE(f.preferences.claudeControlEnabled());
    EXPECT_EQ(f.preferences.maxConcurrent(), 4);
    EXPECT_EQ(f.preferences.maxConcurrentUploads(), 4);
    EXPECT_EQ(f.preferences.maxDownloadRetries(), 3);
    EXPECT_EQ(f.preferences.maxUploadRetries(), 3);
    EXPECT_EQ(f.preferences.conflictResolution(), QStringLiteral("ask"));
    EXPECT_EQ(f.preferences.selectedPreset(), 1); // "Rápido"
    EXPECT_EQ(f.preferences.downloadFolder(), QString());
    EXPECT_TRUE(f.defaults.keys().isEmpty()) << f.defaults.keys().join(QLatin1Char(' ')).toStdString();
}

TEST(SettingsPreferences, StepsWriteAtMostOnceInsideTheRangeAndNumbersShowAsStored)
{
    Fixture f;
    f.defaults.setInteger(SettingKeys::maxConcurrentUploads, 8); // outside 1..5, e.g. written by hand
    EXPECT_EQ(f.preferences.maxConcurrentUploads(), 8);
    f.preferences.step(SettingKeys::maxConcurrentUploads, +1);
    EXPECT_EQ(f.defaults.integer(SettingKeys::maxConcurrentUploads), 8);
    f.preferences.step(SettingKeys::maxConcurrentUploads, -1);
    EXPECT_EQ(f.defaults.integer(SettingKeys::maxConcurrentUploads), 7);

    f.defaults.setInteger(SettingKeys::maxDownloadRetries, 10);
    f.preferences.step(SettingKeys::maxDownloadRetries, +1);
    EXPECT_EQ(f.preferences.maxDownloadRetries(), 10);
    f.preferences.step(SettingKeys::maxDownloadRetries, -1);
    EXPECT_EQ(f.preferences.maxDownloadRetries(), 9);

    // An absent key steps from its default.
    f.preferences.step(SettingKeys::maxUploadRetries, +1);
    EXPECT_EQ(f.defaults.integer(SettingKeys::maxUploadRetries), 4);

    // Only the four counts are steppers.
    f.preferences.step(SettingKeys::iconScale, +1);
    f.preferences.step(QStringLiteral("kovi.nothing"), +1);
    EXPECT_FALSE(f.defaults.contains(SettingKeys::iconScale));
    EXPECT_FALSE(f.defaults.contains(QStringLiteral("kovi.nothing")));
}

TEST(SettingsPreferences, APresetPressWritesItsFiveValuesAgainEvenWhenSelected)
{
    Fixture f;
    f.defaults.setString(SettingKeys::transferPreset, QStringLiteral("seguro"));
    EXPECT_EQ(f.preferences.selectedPreset(), 1); // lower case marks "Rápido"
    f.preferences.applyPreset(0);
    EXPECT_EQ(f.preferences.selectedPreset(), 0);
    EXPECT_EQ(f.preferences.maxConcurrent(), 2);
    f.preferences.step(SettingKeys::maxConcurrent, +1);
    EXPECT_EQ(f.preferences.maxConcurrent(), 3);
    EXPECT_EQ(f.preferences.selectedPreset(), 0); // the steppers leave the preset alone
    f.preferences.applyPreset(0);                 // the selected row again undoes the manual change
    EXPECT_EQ(f.preferences.maxConcurrent(), 2);
    f.preferences.applyPreset(7); // no such row
    f.preferences.applyPreset(-1);
    EXPECT_EQ(f.defaults.string(SettingKeys::transferPreset), QStringLiteral("Seguro"));

    ASSERT_EQ(f.preferences.presets().size(), 4);
    EXPECT_EQ(f.preferences.presets().at(3).toMap().value(QStringLiteral("description")).toString(),
              QStringLiteral("Reduz escrita paralela para HD externo ou disco lento"));
}

TEST(SettingsPreferences, OnlySwitchingNotificationsOnAsksTheServiceAgain)
{
    Fixture f;
    f.preferences.setNotificationsEnabled(false);
    EXPECT_EQ(f.authorizationRequests, 0);
    EXPECT_EQ(f.defaults.boolean(SettingKeys::notificationsEnabled), false);
    f.preferences.setNotificationsEnabled(true);
    EXPECT_EQ(f.authorizationRequests, 1);
    f.preferences.setAutoOpenFile(true);
    f.preferences.setConfirmTrash(false);
    f.preferences.setAllowBrowserCookies(true);
    EXPECT_EQ(f.authorizationRequests, 1);
}

TEST(SettingsPreferences, TheConflictMenuStoresOnlyItsFourValues)
{
    Fixture f;
    f.preferences.setConflictResolution(QStringLiteral("ignore"));
    EXPECT_EQ(f.defaults.string(SettingKeys::conflictResolutionDefault), QStringLiteral("ignore"));
    f.preferences.setConflictResolution(QStringLiteral("overwrite"));
    EXPECT_EQ(f.defaults.string(SettingKeys::conflictResolutionDefault), QStringLiteral("ignore"));
    // A stored value of none of the four is shown as it is (the menu marks no item).
    f.defaults.setString(SettingKeys::conflictResolutionDefault, QStringLiteral("merge"));
    EXPECT_EQ(f.preferences.conflictResolution(), QStringLiteral("merge"));
    QStringList values;
    for (const QVariant &choice : f.preferences.conflictChoices())
        values.append(choice.toMap().value(QStringLiteral("value")).toString());
    EXPECT_EQ(values, (QStringList{QStringLiteral("ask"), QStringLiteral("replace"), QStringLiteral("ignore"),
                                   QStringLiteral("rename")}));
}

TEST(SettingsPreferences, TheFolderRowShowsTheDefaultOrTheStoredFolderAndTheChooserStoresAPath)
{
    Fixture f;
    // Nothing stored: KoviRadurevava in the user's downloads, created.
    const QString defaultFolder = f.preferences.shownDownloadFolder();
    EXPECT_EQ(f.preferences.shownDownloadFolderName(), QStringLiteral("KoviRadurevava"));
    EXPECT_TRUE(QDir(defaultFolder).exists());

    // A cancelled chooser changes nothing; it opened at the shown folder.
    f.preferences.chooseDownloadFolder();
    EXPECT_EQ(f.askedAt, defaultFolder);
    EXPECT_FALSE(f.defaults.contains(SettingKeys::downloadFolder));

    const QString chosen = f.dir.filePath(QStringLiteral("Filmes antigos"));
    f.answer = chosen;
    f.preferences.chooseDownloadFolder();
    EXPECT_EQ(f.defaults.string(SettingKeys::downloadFolder), chosen); // a plain path, not a URL
    EXPECT_EQ(f.preferences.shownDownloadFolderName(), QStringLiteral("Filmes antigos"));
    // A folder that does not exist (any more) is still shown, and the chooser starts there.
    EXPECT_EQ(f.preferences.shownDownloadFolder(), chosen);
    f.preferences.chooseDownloadFolder();
    EXPECT_EQ(f.askedAt, chosen);

    f.preferences.useDefaultDownloadFolder();
    EXPECT_EQ(f.defaults.string(SettingKeys::downloadFolder), QString());
    EXPECT_EQ(f.preferences.shownDownloadFolder(), defaultFolder);
}

// A relative folder text, written by hand or by another program, is no folder:
// the row and the speed test (which writes its large file into the shown
// folder) use the default one, not a folder of the working folder.
TEST(SettingsPreferences, ARelativeStoredFolderIsShownAndUsedAsTheDefaultOne)
{
    Fixture f;
    const QString defaultFolder = f.preferences.shownDownloadFolder();
    f.defaults.setString(SettingKeys::downloadFolder, QStringLiteral("rel-dl"));
    EXPECT_EQ(f.preferences.downloadFolder(), QString()) << "no stored folder to go back from";
    EXPECT_EQ(f.preferences.shownDownloadFolder(), defaultFolder);
    EXPECT_EQ(f.preferences.shownDownloadFolderName(), QStringLiteral("KoviRadurevava"));
}

TEST(SettingsPreferences, ChangesFromAnotherViewOrAnotherProgramShowAtOnce)
{
    Fixture f;
    SettingsPreferences other(f.defaults, {});
    int signalled = 0;
    QObject::connect(&f.preferences, &SettingsPreferences::storedChanged, [&] { ++signalled; });
    other.setAutoOpenFile(true);
    EXPECT_GE(signalled, 1);
    EXPECT_TRUE(f.preferences.autoOpenFile());

    // Another program (kovi-mcp's reader, an editor) rewrites the file.
    ASSERT_TRUE(f.defaults.flushSynchronously());
    nlohmann::json file = nlohmann::json::object();
    file["kovi.autoOpenFile"] = true;
    file["kovi.maxConcurrent"] = 7;
    file["kovi.transferPreset"] = "Máxima velocidade";
    ASSERT_TRUE(AtomicFile::write(f.defaults.filePath(), QByteArray::fromStdString(file.dump())));
    EXPECT_TRUE(waitUntil([&] { return f.preferences.maxConcurrent() == 7; }));
    EXPECT_EQ(f.preferences.selectedPreset(), 2);
}
