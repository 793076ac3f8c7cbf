#include "foundation/UserDefaults.h"

#include "foundation/AtomicFile.h"
#include "foundation/SettingKeys.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <thread>

using kovi::test::waitUntil;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

const std::string maxConcurrent = SettingKeys::maxConcurrent.toStdString();
const std::string autoOpenFile = SettingKeys::autoOpenFile.toStdString();
const std::string transferPreset = SettingKeys::transferPreset.toStdString();

Json writtenSettings(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Json();
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

// A store whose writes wait until it is flushed: whatever happens to the file
// meanwhile happens between its change and its write.
constexpr UserDefaults::Timings heldWrites{std::chrono::hours(1), std::chrono::hours(1)};

class UserDefaultsWriteBehind : public ::testing::Test {
protected:
    void TearDown() override { AtomicFile::setFailureInjectorForTesting({}); }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
};

}

TEST_F(UserDefaultsWriteBehind, ABurstOfChangesGivesFewWritesAndTheFileEndsWithTheLastValues)
{
    UserDefaults defaults(path);
    for (int i = 1; i <= 1000; ++i) {
        defaults.setInteger(SettingKeys::maxConcurrent, i % 10 + 1);
        defaults.setString(SettingKeys::transferPreset, QStringLiteral("preset %1").arg(i));
        if (i % 100 == 0)
            defaults.setBool(SettingKeys::autoOpenFile, i % 200 == 0);
    }
    // Every reader sees the last values at once, written or not.
    EXPECT_EQ(defaults.integer(SettingKeys::maxConcurrent), 1);
    EXPECT_EQ(defaults.string(SettingKeys::transferPreset), QStringLiteral("preset 1000"));

    ASSERT_TRUE(defaults.flushSynchronously());
    // One write per burst; the bound leaves room for a loaded machine on which
    // the burst outlasts a few write delays.
    EXPECT_GE(defaults.writeCount(), 1);
    EXPECT_LE(defaults.writeCount(), 10);
    EXPECT_EQ(writtenSettings(path), Json({{maxConcurrent, 1}, {transferPreset, "preset 1000"}, {autoOpenFile, true}}));

    // Nothing left to write: a flush writes nothing.
    const int writes = defaults.writeCount();
    EXPECT_TRUE(defaults.flushSynchronously());
    EXPECT_EQ(defaults.writeCount(), writes);
}

TEST_F(UserDefaultsWriteBehind, FlushAndDestructionWriteBeforeTheyReturn)
{
    {
        UserDefaults defaults(path, heldWrites);
        defaults.setInteger(SettingKeys::maxConcurrent, 6);
        EXPECT_FALSE(QFileInfo::exists(path));
        ASSERT_TRUE(defaults.flushSynchronously());
        EXPECT_EQ(writtenSettings(path), Json({{maxConcurrent, 6}}));
        EXPECT_EQ(defaults.writeCount(), 1);

        defaults.setInteger(SettingKeys::maxConcurrent, 8);
    }
    EXPECT_EQ(writtenSettings(path), Json({{maxConcurrent, 8}}));
}

TEST_F(UserDefaultsWriteBehind, WhatAnotherWriterChangedBeforeOurWriteIsKept)
{
    // Each writer works on the file that holds {"kovi.maxConcurrent": 4}, while
    // our store has changed it to 7 and not written it yet.
    struct Case {
        const char *name;
        std::function<void(const QString &)> otherWriter;
        Json expected;
    };
    // A writer whose file says it was written `offset` from now.
    const auto writeModifiedAt = [](const Json &content, std::chrono::seconds offset) {
        return [content, offset](const QString &file) {
            ASSERT_TRUE(AtomicFile::write(file, QByteArray::fromStdString(content.dump())));
            QFile written(file);
            ASSERT_TRUE(written.open(QIODevice::ReadWrite));
            ASSERT_TRUE(written.setFileTime(QDateTime::currentDateTimeUtc().addSecs(offset.count()),
                                            QFileDevice::FileModificationTime));
        };
    };
    const Case cases[] = {
        {"another store sets another key",
         [](const QString &file) {
             UserDefaults other(file, heldWrites);
             other.setBool(SettingKeys::autoOpenFile, true);
             ASSERT_TRUE(other.flushSynchronously());
         },
         {{maxConcurrent, 7}, {autoOpenFile, true}, {transferPreset, "Rápido"}}},
        {"another store removes a key we did not touch",
         [](const QString &file) {
             UserDefaults other(file, heldWrites);
             other.remove(SettingKeys::transferPreset);
         },
         {{maxConcurrent, 7}}},
        {"a later change of the same key wins", writeModifiedAt({{maxConcurrent, 9}, {transferPreset, "Seguro"}}, 60s),
         {{maxConcurrent, 9}, {transferPreset, "Seguro"}}},
        {"an older change of the same key loses", writeModifiedAt({{maxConcurrent, 9}, {transferPreset, "Seguro"}}, -60s),
         {{maxConcurrent, 7}, {transferPreset, "Seguro"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        const QString file = caseDir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
        ASSERT_TRUE(AtomicFile::write(file, R"({"kovi.maxConcurrent": 4, "kovi.transferPreset": "Rápido"})"));
        UserDefaults ours(file, heldWrites);
        ours.reload(); // its watcher's first look is over before anything changes
        ours.setInteger(SettingKeys::maxConcurrent, 7);

        c.otherWriter(file);
        ASSERT_TRUE(ours.flushSynchronously());
        EXPECT_EQ(writtenSettings(file), c.expected);
        // Our readers see what the file now says.
        EXPECT_EQ(ours.integer(SettingKeys::maxConcurrent), c.expected.at(maxConcurrent).get<qint64>());
        EXPECT_EQ(ours.contains(SettingKeys::transferPreset), c.expected.contains(transferPreset));
    }
}

TEST_F(UserDefaultsWriteBehind, AFileWrittenByAnotherProgramWhileOursIsUnderWayIsTakenInNotLost)
{
    struct Case {
        const char *name;
        QByteArray theirs;
        Json expected;
        bool keptAside;
    };
    const Case cases[] = {
        {"another setting", R"({"kovi.maxConcurrent": 4, "kovi.claude.controlEnabled": true})",
         {{maxConcurrent, 4}, {"kovi.claude.controlEnabled", true}, {autoOpenFile, true}}, false},
        {"a setting we did not touch", R"({"kovi.maxConcurrent": 9})", {{maxConcurrent, 9}, {autoOpenFile, true}},
         false},
        {"content that is not JSON", "{\"kovi.maxConcurrent\": ", {{maxConcurrent, 4}, {autoOpenFile, true}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        const QString file = caseDir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
        ASSERT_TRUE(AtomicFile::write(file, R"({"kovi.maxConcurrent": 4})"));
        UserDefaults ours(file, heldWrites);
        ours.setBool(SettingKeys::autoOpenFile, true);

        // Our write has read the file and is about to put its own in place...
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        auto entered = std::make_shared<std::atomic<bool>>(false);
        auto held = std::make_shared<std::atomic<bool>>(false);
        AtomicFile::setFailureInjectorForTesting([file, released, entered, held](const QString &target) {
            if (target == file && !entered->exchange(true)) {
                *held = true;
                released.wait_for(10s);
            }
            return 0;
        });
        std::atomic<bool> flushed{false};
        std::thread flusher([&] { flushed = ours.flushSynchronously(); });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!held->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(held->load());

        // ...when another program replaces it.
        ASSERT_TRUE(AtomicFile::write(file, c.theirs));
        release.set_value();
        flusher.join();
        AtomicFile::setFailureInjectorForTesting({});

        EXPECT_TRUE(flushed.load());
        EXPECT_EQ(writtenSettings(file), c.expected);
        EXPECT_EQ(ours.integer(SettingKeys::maxConcurrent), c.expected.at(maxConcurrent).get<qint64>());
        const QStringList others = QDir(caseDir.path()).entryList(QDir::Files | QDir::Hidden);
        if (c.keptAside) {
            ASSERT_EQ(others.size(), 2) << others.join(QLatin1Char(' ')).toStdString();
            const QString copy = others.filter(QStringLiteral(".corrupt-")).value(0);
            QFile kept(caseDir.filePath(copy));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), c.theirs);
        } else {
            EXPECT_EQ(others, QStringList{QFileInfo(file).fileName()});
        }
    }
}

TEST_F(UserDefaultsWriteBehind, AChangeMadeWhileTheFileIsWrittenIsNeitherBlockedNorRevertedByThatWrite)
{
    UserDefaults defaults(path);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<std::atomic<bool>>(false);
    // Holds the first write inside the writer, before its rename.
    AtomicFile::setFailureInjectorForTesting([path = path, released, entered, held](const QString &target) {
        if (target == path && !entered->exchange(true)) {
            *held = true;
            released.wait_for(10s);
            *held = false;
        }
        return 0;
    });
    QList<qint64> seen;
    QObject context;
    QObject::connect(&defaults, &UserDefaults::changed, &context, [&](const QString &key) {
        if (key == SettingKeys::maxConcurrent)
            seen << defaults.integer(key).value_or(-1);
    });

    defaults.setInteger(SettingKeys::maxConcurrent, 1);
    ASSERT_TRUE(waitUntil([&] { return held->load(); }));
    defaults.setInteger(SettingKeys::maxConcurrent, 2);
    EXPECT_TRUE(held->load()) << "the change waited for the write under way";
    EXPECT_EQ(defaults.integer(SettingKeys::maxConcurrent), 2);

    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return defaults.writeCount() >= 1; }));
    // The file holds 1 now. Neither its watcher nor a re-read asked for brings it back.
    defaults.reload();
    EXPECT_EQ(defaults.integer(SettingKeys::maxConcurrent), 2);
    ASSERT_TRUE(waitUntil([&] { return writtenSettings(path) == Json({{maxConcurrent, 2}}); }));
    waitUntil([] { return false; }, 100); // lets the watcher see the last write
    EXPECT_EQ(defaults.integer(SettingKeys::maxConcurrent), 2);
    EXPECT_EQ(seen, (QList<qint64>{1, 2}));
    AtomicFile::setFailureInjectorForTesting({});
}

TEST_F(UserDefaultsWriteBehind, AFailedWriteKeepsTheChangeAndIsTriedAgain)
{
    UserDefaults defaults(path, UserDefaults::Timings{std::chrono::hours(1), std::chrono::milliseconds(20)});
    auto failing = std::make_shared<std::atomic<bool>>(true);
    AtomicFile::setFailureInjectorForTesting([failing](const QString &) { return failing->load() ? ENOSPC : 0; });

    defaults.setBool(SettingKeys::autoOpenFile, true);
    EXPECT_FALSE(defaults.flushSynchronously());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(defaults.boolean(SettingKeys::autoOpenFile), true);

    // Room on the disk again: the retry writes it without another change.
    *failing = false;
    ASSERT_TRUE(waitUntil([&] { return defaults.writeCount() == 1; }));
    EXPECT_EQ(writtenSettings(path), Json({{autoOpenFile, true}}));
}

TEST(UserDefaultsChildProcess, AWriteFromAChildBeforeOurWriteIsKeptAndItsNormalExitWritesItsLastChange)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this test again from the top: it finds the parent's file in
    // the environment and makes no store or folder of its own.
    constexpr const char *fileVariable = "KOVI_TEST_CHILD_DEFAULTS_FILE";
    const bool inChild = qEnvironmentVariableIsSet(fileVariable);
    std::optional<QTemporaryDir> dir;
    if (!inChild) {
        dir.emplace();
        qputenv(fileVariable, QFile::encodeName(dir->filePath(QStringLiteral("defaults.json"))));
    }
    const QString path = qEnvironmentVariable(fileVariable);
    std::optional<UserDefaults> ours;
    if (!inChild) {
        ours.emplace(path, heldWrites);
        ours->setInteger(SettingKeys::maxConcurrent, 7);
    }

    EXPECT_EXIT(
        {
            auto *child = new UserDefaults(path, heldWrites);
            child->setBool(SettingKeys::autoOpenFile, true);
            child->setString(SettingKeys::transferPreset, QStringLiteral("Seguro"));
            // exit() skips the runner's clean-up of this child's private home;
            // it lies inside the parent's, which the parent removes.
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    qunsetenv(fileVariable);

    EXPECT_EQ(writtenSettings(path), Json({{autoOpenFile, true}, {transferPreset, "Seguro"}}));
    ASSERT_TRUE(ours->flushSynchronously());
    EXPECT_EQ(writtenSettings(path), Json({{maxConcurrent, 7}, {autoOpenFile, true}, {transferPreset, "Seguro"}}));
    EXPECT_EQ(ours->string(SettingKeys::transferPreset), QStringLiteral("Seguro"));
}
