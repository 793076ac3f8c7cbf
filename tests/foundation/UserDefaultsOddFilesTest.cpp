// The preferences file in the states that other programs and people leave it
// in: removed, a folder or a FIFO in its place, a link, far too large, written
// with tokens of another encoder, or failing to read. None of them may lose a
// setting, hold the store up, or stop it writing.
#include "foundation/UserDefaults.h"

#include "foundation/AtomicFile.h"
#include "foundation/SettingKeys.h"
#include "support/EventLoopWait.h"
#include "StoreTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace kovi::test;
using Json = nlohmann::json;

namespace {

// The settings of a user who has used the application for a while.
Json settledSettings()
{
    return Json{
        {"kovi.accounts", {{"$data", "W3siZW1haWwiOiJhbmFAZXhhbXBsZS5jb20ifV0="}}},
        {"kovi.currentEmail", "ana@example.com"},
        {"kovi.oauth.scopeVersion", "3"},
        {"kovi.keychain.migrated.v3", true},
        {"kovi.downloadFolder", "/home/ana/Filmes"},
        {"kovi.maxConcurrent", 6},
        {"kovi.maxConcurrentUploads", 2},
        {"kovi.maxDownloadRetries", 5},
        {"kovi.maxUploadRetries", 4},
        {"kovi.transferPreset", "Seguro"},
        {"kovi.autoOpenFile", true},
        {"kovi.confirmTrash", false},
        {"kovi.notificationsEnabled", false},
        {"kovi.conflictResolution.default", "rename"},
        {"kovi.viewMode", "grid"},
        {"kovi.onboarding.completed", true},
        {"kovi.whatsNew.lastSeenVersion", "0.1.0"},
    };
}

// What choosing a preset writes: the preset and its four numbers.
void choosePreset(UserDefaults &defaults)
{
    defaults.setString(SettingKeys::transferPreset, QStringLiteral("Máxima velocidade"));
    defaults.setInteger(SettingKeys::maxConcurrent, 8);
    defaults.setInteger(SettingKeys::maxConcurrentUploads, 5);
    defaults.setInteger(SettingKeys::maxDownloadRetries, 3);
    defaults.setInteger(SettingKeys::maxUploadRetries, 3);
}

Json withPresetChosen(Json settings)
{
    settings["kovi.transferPreset"] = "Máxima velocidade";
    settings["kovi.maxConcurrent"] = 8;
    settings["kovi.maxConcurrentUploads"] = 5;
    settings["kovi.maxDownloadRetries"] = 3;
    settings["kovi.maxUploadRetries"] = 3;
    return settings;
}

Json valuesHeld(const UserDefaults &defaults)
{
    Json held = Json::object();
    for (const QString &key : defaults.keys())
        held[key.toStdString()] = defaults.value(key);
    return held;
}

QStringList setAsideCopies(const QString &path)
{
    return filesStartingWith(QFileInfo(path).absolutePath(), QFileInfo(path).fileName() + QStringLiteral(".corrupt-"));
}

// Runs `work` here while a helper stands by. A FIFO's reader waits for a
// writer: when the work is not done soon, the helper sends a writer to every
// reader that waits, until the work is done, and the answer is false.
bool finishesWithoutAWriter(const QString &fifo, const std::function<void()> &work)
{
    std::atomic<bool> done{false};
    std::atomic<bool> helped{false};
    std::thread helper([&] {
        const QDeadlineTimer patience(10000);
        while (!done && !patience.hasExpired())
            QThread::msleep(5);
        while (!done) {
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                helped = true;
                (void)::write(writer, "{}", 2);
                ::close(writer);
            }
            QThread::msleep(5);
        }
    });
    work();
    done = true;
    helper.join();
    return !helped;
}

// The value stored under `key` in the file, or null.
Json storedInFile(const QString &path, const char *key)
{
    const Json file = parseFile(path);
    return file.is_object() && file.contains(key) ? file.at(key) : Json();
}

// The lines the store writes to the log.
class DefaultsLog {
public:
    DefaultsLog() { m_previous = qInstallMessageHandler(&DefaultsLog::capture); }
    ~DefaultsLog() { qInstallMessageHandler(m_previous); }

    QStringList lines() const
    {
        std::lock_guard lock(mutex());
        return captured();
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex shared;
        return shared;
    }
    static QStringList &captured()
    {
        static QStringList lines;
        return lines;
    }
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        if (QByteArray(context.category) != "com.brenvald.KoviRadurevava.defaults")
            return;
        std::lock_guard lock(mutex());
        captured() << message;
    }

    QtMessageHandler m_previous = nullptr;
};

class UserDefaultsOddFiles : public ::testing::Test {
protected:
    void TearDown() override
    {
        UserDefaults::setReadInterceptorForTesting({});
        AtomicFile::setFailureInjectorForTesting({});
    }

    void writeSettings(const Json &settings) const { writeFile(path, QByteArray::fromStdString(settings.dump())); }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
};

}

// Someone removes the file (or puts a folder in its place and removes it again)
// while the application runs: that removes no setting of the user's, and the
// next change writes every one of them back.
TEST_F(UserDefaultsOddFiles, AMissingFileRemovesNoValueAndTheNextWriteWritesThemAll)
{
    const struct {
        const char *name;
        bool folderInBetween;
    } cases[] = {{"file removed", false}, {"a folder put in its place, then removed", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        writeSettings(settledSettings());
        UserDefaults defaults(path);
        defaults.reload();
        QStringList signalled;
        QObject context;
        QObject::connect(&defaults, &UserDefaults::changed, &context, [&](const QString &key) { signalled << key; });

        ASSERT_TRUE(QFile::remove(path));
        defaults.reload();
        if (c.folderInBetween) {
            ASSERT_TRUE(QDir().mkdir(path));
            defaults.reload();
            EXPECT_EQ(valuesHeld(defaults), settledSettings());
            choosePreset(defaults);
            EXPECT_FALSE(defaults.flushSynchronously()) << "a folder is never replaced";
            EXPECT_TRUE(QFileInfo(path).isDir());
            ASSERT_TRUE(QDir().rmdir(path));
            defaults.reload();
        } else {
            EXPECT_EQ(valuesHeld(defaults), settledSettings());
            choosePreset(defaults);
        }
        ASSERT_TRUE(defaults.flushSynchronously());
        EXPECT_EQ(parseFile(path), withPresetChosen(settledSettings()));
        EXPECT_EQ(valuesHeld(defaults), withPresetChosen(settledSettings()));
        waitUntil([] { return false; }, 50); // signals from the store's thread arrive
        signalled.removeDuplicates();
        signalled.sort();
        EXPECT_EQ(signalled, (QStringList{SettingKeys::maxConcurrent, SettingKeys::maxConcurrentUploads,
                                          SettingKeys::maxDownloadRetries, SettingKeys::maxUploadRetries,
                                          SettingKeys::transferPreset}))
            << "only the chosen preset changed";
    }
}

// A read or a write that throws (memory ran out, say) leaves the change pending
// and the store writing behind as before, without a flush.
TEST_F(UserDefaultsOddFiles, AFailedReadOrWriteLeavesTheStoreAbleToWrite)
{
    const struct {
        const char *name;
        bool inTheRead;
    } cases[] = {{"the read throws", true}, {"the write throws", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        writeSettings(Json{{"kovi.currentEmail", "ana@example.com"}});
        UserDefaults defaults(path, UserDefaults::Timings{std::chrono::milliseconds(10), std::chrono::milliseconds(20)});
        defaults.reload(); // the watch's first read is behind us
        auto throwsLeft = std::make_shared<std::atomic<int>>(1);
        auto thrown = std::make_shared<std::atomic<int>>(0);
        const auto throwOnce = [throwsLeft, thrown] {
            if (throwsLeft->fetch_sub(1) > 0) {
                ++*thrown;
                throw std::bad_alloc();
            }
        };
        if (c.inTheRead)
            UserDefaults::setReadInterceptorForTesting([throwOnce](const QString &) { throwOnce(); });
        else
            AtomicFile::setFailureInjectorForTesting([throwOnce](const QString &) {
                throwOnce();
                return 0;
            });

        defaults.setBool(SettingKeys::autoOpenFile, true);
        ASSERT_TRUE(waitUntil([&] { return *thrown == 1; }));
        EXPECT_TRUE(waitUntil([&] { return storedInFile(path, "kovi.autoOpenFile") == Json(true); }))
            << "the change that met the failure is written without another one";
        defaults.setBool(SettingKeys::confirmTrash, false);
        EXPECT_TRUE(waitUntil([&] { return storedInFile(path, "kovi.confirmTrash") == Json(false); }))
            << "the next change is written behind too";
        EXPECT_EQ(parseFile(path), (Json{{"kovi.currentEmail", "ana@example.com"},
                                         {"kovi.autoOpenFile", true},
                                         {"kovi.confirmTrash", false}}));
        UserDefaults::setReadInterceptorForTesting({});
        AtomicFile::setFailureInjectorForTesting({});
    }
}

// A FIFO at the name would make a plain open wait for a writer for ever, at
// launch and again at the quit's flush.
TEST_F(UserDefaultsOddFiles, AFifoAtTheNameHoldsUpNeitherTheLaunchNorTheQuit)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    std::unique_ptr<UserDefaults> defaults;
    const bool launched = finishesWithoutAWriter(path, [&] { defaults = std::make_unique<UserDefaults>(path); });
    EXPECT_TRUE(launched) << "the launch waited for a writer of the FIFO";
    EXPECT_TRUE(defaults->keys().isEmpty());

    defaults->setBool(SettingKeys::autoOpenFile, true);
    bool written = true;
    EXPECT_TRUE(finishesWithoutAWriter(path, [&] { written = defaults->flushSynchronously(); }))
        << "the flush waited for a writer of the FIFO";
    EXPECT_FALSE(written) << "what is not a regular file is not replaced";
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(defaults->boolean(SettingKeys::autoOpenFile), true) << "memory keeps the change";
    EXPECT_TRUE(setAsideCopies(path).isEmpty());

    // Once the FIFO is gone, the change reaches a file.
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(defaults->flushSynchronously());
    EXPECT_EQ(parseFile(path), (Json{{"kovi.autoOpenFile", true}}));

    // A FIFO that takes the file's place while the application runs holds up no quit either.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    defaults->setBool(SettingKeys::confirmTrash, false);
    EXPECT_TRUE(finishesWithoutAWriter(path, [&] { defaults->flushSynchronously(); }))
        << "the quit's flush waited for a writer of the FIFO";
    EXPECT_EQ(defaults->boolean(SettingKeys::autoOpenFile), true);
    QFile::remove(path); // before the store goes: its last flush must find no FIFO on the old code either
}

// Preferences are a few kilobytes; a file of many megabytes (valid or not) is
// no one's settings, and reading it would take the memory and time of a
// download: it is copied aside unread and replaced at the next change.
TEST_F(UserDefaultsOddFiles, AFileFarTooLargeForPreferencesIsCopiedAsideUnread)
{
    Json huge = settledSettings();
    huge["kovi.padding"] = std::string(UserDefaults::largestFile + 1024, 'x');
    const QByteArray hugeBytes = QByteArray::fromStdString(huge.dump());
    writeFile(path, hugeBytes);

    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.keys().isEmpty()) << "nothing of it was taken in";
    EXPECT_TRUE(readFile(path) == hugeBytes) << "reading does not change the file";
    const QStringList copies = setAsideCopies(path);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_TRUE(readFile(dir.filePath(copies.first())) == hugeBytes);

    defaults.setBool(SettingKeys::autoOpenFile, true);
    ASSERT_TRUE(defaults.flushSynchronously());
    EXPECT_EQ(parseFile(path), (Json{{"kovi.autoOpenFile", true}}));
    EXPECT_EQ(setAsideCopies(path), copies);

    // One that takes the file's place while the application runs leaves the values as they are.
    writeFile(path, hugeBytes);
    defaults.reload();
    EXPECT_EQ(valuesHeld(defaults), (Json{{"kovi.autoOpenFile", true}}));
    EXPECT_EQ(setAsideCopies(path).size(), 2);
}

// A user who keeps the file elsewhere (a dotfile manager's link) keeps the link:
// the store reads and writes the file where it leads.
TEST_F(UserDefaultsOddFiles, ALinkAtTheNameIsWrittenWhereItLeadsAndStaysALink)
{
    const struct {
        const char *name;
        QString linkText;   // relative to the link's folder, or absolute
        QString targetFile; // where the settings live
        bool throughAnotherLink;
        bool present;
    } cases[] = {
        {"relative", QStringLiteral("dotfiles/kovi.json"), dir.filePath(QStringLiteral("dotfiles/kovi.json")), false,
         true},
        {"absolute, through another link", dir.filePath(QStringLiteral("elsewhere/kovi.json")),
         dir.filePath(QStringLiteral("elsewhere/kovi.json")), true, true},
        {"to a file not made yet", QStringLiteral("dotfiles/later.json"), dir.filePath(QStringLiteral("dotfiles/later.json")),
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QDir().mkpath(QFileInfo(c.targetFile).absolutePath());
        const bool present = c.present;
        if (present)
            writeFile(c.targetFile, R"({"kovi.currentEmail": "ana@example.com"})");
        QString linkText = c.linkText;
        if (c.throughAnotherLink) {
            const QString middle = dir.filePath(QStringLiteral("middle-link"));
            QFile::remove(middle);
            ASSERT_EQ(::symlink(QFile::encodeName(c.linkText).constData(), QFile::encodeName(middle).constData()), 0);
            linkText = middle;
        }
        ASSERT_EQ(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(path).constData()), 0);

        {
            UserDefaults defaults(path);
            EXPECT_EQ(defaults.string(SettingKeys::currentEmail),
                      present ? std::optional(QStringLiteral("ana@example.com")) : std::nullopt);
            defaults.setBool(SettingKeys::autoOpenFile, true);
            ASSERT_TRUE(defaults.flushSynchronously());
            defaults.setBool(SettingKeys::confirmTrash, false);
        }
        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link is still a link";
        Json expected{{"kovi.autoOpenFile", true}, {"kovi.confirmTrash", false}};
        if (present)
            expected["kovi.currentEmail"] = "ana@example.com";
        EXPECT_EQ(parseFile(c.targetFile), expected);
        EXPECT_EQ(modeOf(c.targetFile), 0600u);
        EXPECT_TRUE(filesStartingWith(QFileInfo(c.targetFile).absolutePath(), QStringLiteral(".")).isEmpty())
            << "no temporary left beside the file";
    }
}

// Python's json.dumps writes NaN and Infinity, which JSON does not have; a cut,
// a byte that is not UTF-8 or a stray comma break a file just as well. The file
// is copied aside once, and every value that still reads is kept: the next
// write does not leave the user with only the values the application wrote since.
TEST_F(UserDefaultsOddFiles, ADamagedFileIsCopiedAsideAndEveryValueThatStillReadsIsKept)
{
    const struct {
        const char *name;
        QByteArray content;
        Json kept;
    } cases[] = {
        {"NaN and Infinity",
         R"({"kovi.accounts": {"$data": "W10="}, "kovi.currentEmail": "ana@example.com", "kovi.iconScale": NaN,
             "kovi.maxConcurrent": 7, "limits": [1, Infinity], "kovi.transferPreset": "Seguro",
             "kovi.autoOpenFile": true})",
         Json{{"kovi.accounts", {{"$data", "W10="}}},
              {"kovi.currentEmail", "ana@example.com"},
              {"kovi.maxConcurrent", 7},
              {"kovi.transferPreset", "Seguro"},
              {"kovi.autoOpenFile", true}}},
        {"cut short", R"({"kovi.maxConcurrent": 7, "kovi.viewMode": "grid", "kovi.transferPreset": "Segu)",
         Json{{"kovi.maxConcurrent", 7}, {"kovi.viewMode", "grid"}}},
        {"a number cut short", R"({"kovi.viewMode": "grid", "kovi.maxConcurrent": 1)", Json{{"kovi.viewMode", "grid"}}},
        {"a byte that is not UTF-8", "{\"kovi.currentEmail\": \"ana\xff\", \"kovi.maxConcurrent\": 7}",
         Json{{"kovi.maxConcurrent", 7}}},
        {"a comma too many", R"({"kovi.maxConcurrent": 7,})", Json{{"kovi.maxConcurrent", 7}}},
        {"brackets and commas inside text",
         R"({"kovi.downloadFolder": "/home/ana/a, b: {c} [d] \"e\"", "kovi.iconScale": -Infinity, "kovi.maxConcurrent": 7})",
         Json{{"kovi.downloadFolder", "/home/ana/a, b: {c} [d] \"e\""}, {"kovi.maxConcurrent", 7}}},
        {"a key that is no text", R"({kovi: 1, "kovi.maxConcurrent": 7})", Json{{"kovi.maxConcurrent", 7}}},
        {"not an object", R"([{"kovi.maxConcurrent": 7}])", Json::object()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        const QString file = caseDir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
        writeFile(file, c.content);
        DefaultsLog log;

        UserDefaults defaults(file);
        EXPECT_EQ(valuesHeld(defaults), c.kept);
        EXPECT_EQ(readFile(file), c.content) << "reading does not change the file";
        const QStringList copies = setAsideCopies(file);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(caseDir.filePath(copies.first())), c.content);

        defaults.reload();
        defaults.setBool(SettingKeys::quickStartDismissed, true);
        ASSERT_TRUE(defaults.flushSynchronously());
        Json expected = c.kept;
        expected["kovi.quickStart.dismissed"] = true;
        EXPECT_EQ(parseFile(file), expected);
        EXPECT_EQ(setAsideCopies(file), copies);
        EXPECT_EQ(log.lines().filter(copies.first()).size(), 1) << "the log says once what was set aside";
    }
}

// Damage done while the application runs: what still reads is the other
// writer's change; what does not is neither taken in nor taken for a removal.
TEST_F(UserDefaultsOddFiles, ADamagedFileWrittenWhileRunningChangesOnlyWhatStillReads)
{
    writeSettings(Json{{"kovi.maxConcurrent", 6}, {"kovi.autoOpenFile", true}, {"kovi.viewMode", "grid"}});
    UserDefaults defaults(path);
    writeFile(path, R"({"kovi.maxConcurrent": 9, "kovi.autoOpenFile": NaN})");
    defaults.reload();
    EXPECT_EQ(valuesHeld(defaults),
              (Json{{"kovi.maxConcurrent", 9}, {"kovi.autoOpenFile", true}, {"kovi.viewMode", "grid"}}));
    EXPECT_EQ(setAsideCopies(path).size(), 1);
}
