#include "foundation/AppStorage.h"

#include "foundation/AtomicFile.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "shell/QmlEngineSetup.h"
#include "support/EventLoopWait.h"

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using kovi::test::waitUntil;

namespace {

const QByteArray bindingView = R"(
import QtQuick
import Kovi

Item {
    property bool autoOpen: autoOpenSetting.value
    property int concurrent: concurrentSetting.value
    property string preset: presetSetting.value
    property bool concurrentStored: concurrentSetting.isStored
    function toggleAutoOpen() { autoOpenSetting.value = !autoOpenSetting.value }
    function forgetConcurrent() { concurrentSetting.value = undefined }

    AppStorage { id: autoOpenSetting; key: "kovi.autoOpenFile" }
    AppStorage { id: concurrentSetting; key: "kovi.maxConcurrent" }
    AppStorage { id: presetSetting; key: "kovi.transferPreset" }
}
)";

class AppStorageView : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const QString &key : {SettingKeys::autoOpenFile, SettingKeys::maxConcurrent, SettingKeys::transferPreset})
            UserDefaults::shared().remove(key);
        QmlEngineSetup::prepare(engine);
        QQmlComponent component(&engine);
        component.setData(bindingView, QUrl(QStringLiteral("qrc:/AppStorageTest.qml")));
        view.reset(component.create());
        ASSERT_TRUE(view) << component.errorString().toStdString();
    }

    QVariant property(const char *name) const { return view->property(name); }

    QQmlEngine engine;
    std::unique_ptr<QObject> view;
};

}

TEST_F(AppStorageView, ShowsDefaultsThenStoredValuesAsTheyAre)
{
    EXPECT_EQ(property("autoOpen"), false);
    EXPECT_EQ(property("concurrent"), 4);
    EXPECT_EQ(property("preset"), QStringLiteral("Rápido"));
    EXPECT_EQ(property("concurrentStored"), false);

    // A number out of the range is shown as stored; one of another type is not
    // a value of the setting at all.
    UserDefaults::shared().setInteger(SettingKeys::maxConcurrent, 25);
    EXPECT_EQ(property("concurrent"), 25);
    EXPECT_EQ(property("concurrentStored"), true);
    UserDefaults::shared().setString(SettingKeys::maxConcurrent, QStringLiteral("7"));
    EXPECT_EQ(property("concurrent"), 4);
    EXPECT_EQ(property("concurrentStored"), false);
}

TEST_F(AppStorageView, WritesWithTheSettingsTypeAndRemovesOnUndefined)
{
    QMetaObject::invokeMethod(view.get(), "toggleAutoOpen");
    EXPECT_EQ(UserDefaults::shared().boolean(SettingKeys::autoOpenFile), true);
    EXPECT_EQ(property("autoOpen"), true);

    view->findChildren<AppStorage *>().at(1)->setValue(QStringLiteral("6"));
    EXPECT_EQ(UserDefaults::shared().value(SettingKeys::maxConcurrent), nlohmann::json(6));
    EXPECT_EQ(property("concurrent"), 6);
    QMetaObject::invokeMethod(view.get(), "forgetConcurrent");
    EXPECT_FALSE(UserDefaults::shared().contains(SettingKeys::maxConcurrent));
    EXPECT_EQ(property("concurrent"), 4);
}

TEST_F(AppStorageView, FollowsChangesMadeByAnotherProcess)
{
    UserDefaults::shared().setBool(SettingKeys::autoOpenFile, false);
    // The other process writes after ours has reached the file.
    ASSERT_TRUE(UserDefaults::shared().flushSynchronously());
    ASSERT_TRUE(AtomicFile::write(UserDefaults::shared().filePath(),
                                  R"({"kovi.autoOpenFile": true, "kovi.transferPreset": "Seguro"})"));
    EXPECT_TRUE(waitUntil([&] { return property("autoOpen") == true && property("preset") == QStringLiteral("Seguro"); }));
}

TEST(AppStorage, DataAndDatesUseTheirOwnTypes)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("prefs.json")));
    AppStorage accounts(defaults);
    accounts.setKey(SettingKeys::accounts);
    EXPECT_FALSE(accounts.value().isValid());
    accounts.setValue(QByteArray("[]"));
    EXPECT_EQ(defaults.data(SettingKeys::accounts), QByteArray("[]"));
    EXPECT_EQ(accounts.value().toByteArray(), QByteArray("[]"));

    AppStorage lastUpdate(defaults);
    lastUpdate.setKey(SettingKeys::ytdlpLastUpdate);
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'750'000'000, Qt::UTC);
    lastUpdate.setValue(when);
    EXPECT_EQ(defaults.date(SettingKeys::ytdlpLastUpdate), when);
    EXPECT_EQ(lastUpdate.value().toDateTime(), when);
}
