/*
 * Checks how the preferences store and its JSON file keep each other up to date. A test typically
 * puts bytes in a file of a temporary folder, opens a store on it, changes values through the
 * typed setters and compares the file with what memory holds. Setters only change memory at once,
 * so a test that reads the file afterwards first flushes, destroys the store or waits. Changes
 * from outside arrive through the store's watch, which needs the event loop that waitUntil runs.
 * The last test uses the shared store of the whole process instead, and so has to leave other keys
 * alone.
 */
#include "foundation/UserDefaults.h"

#include "foundation/AtomicFile.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>
#include <thread>

using kovi::test::waitUntil;
using Json = nlohmann::json;

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so a test that must
// tell the two apart checks for existence itself.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates and refills the existing file, so its permissions stay and no rename takes place,
// unlike AtomicFile::write. The assertions leave only this helper; the calling test goes on after
// a failure here.
void writeInPlace(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Parses without exceptions: broken or missing content gives a discarded value, which is not an
// object and equals none of the expected ones. Calling at() on it would throw, hence the
// is_object() checks in some tests.
Json fileJson(const QString &path)
{
    return Json::parse(readAll(path).toStdString(), nullptr, false);
}

// Returns bare names, without the folder, so callers join them to it before reading a copy.
QStringList corruptCopies(const QString &folder, const QString &fileName)
{
    return QDir(folder).entryList({fileName + QStringLiteral(".corrupt-*")}, QDir::Files | QDir::Hidden);
}

// Records the keys that `changed` reports.
struct ChangeLog {
    // The context object is the receiver, which ties the connection to this log's lifetime and
    // thread. A signal emitted on another thread is queued and shows up in `keys` only once the
    // event loop runs. The connection ends with the log, so a store that lives longer never calls
    // into a dead one.
    explicit ChangeLog(UserDefaults &defaults)
    {
        QObject::connect(&defaults, &UserDefaults::changed, &context,
                         [this](const QString &key) { keys << key; });
    }
    QObject context;
    QStringList keys;
};

class UserDefaultsTest : public ::testing::Test {
protected:
    // Must stay declared before `path`, whose initializer uses it. The folder starts out empty, so
    // the file is missing until a test or the store writes it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
};

}

TEST_F(UserDefaultsTest, EveryChangeReachesTheFileWithOwnerOnlyMode)
{
    // A file left readable by others (written by hand, say) is private after
    // the first change.
    writeInPlace(path, "{}");
    // Mode 0604, set before the store opens the file, so the 0600 found below can only come from
    // the store's own write.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    UserDefaults defaults(path);
    defaults.setBool(QStringLiteral("kovi.claude.controlEnabled"), true);
    defaults.setInteger(QStringLiteral("kovi.maxConcurrent"), 7);
    defaults.setString(QStringLiteral("kovi.transferPreset"), QStringLiteral("Máxima velocidade"));
    // The setters do not wait for the disk; without the flush the file might still hold the "{}"
    // from above.
    ASSERT_TRUE(defaults.flushSynchronously());

    const Json onDisk = fileJson(path);
    ASSERT_TRUE(onDisk.is_object());
    // Plain values stay plain JSON, as kovi-mcp reads them.
    EXPECT_EQ(onDisk.at("kovi.claude.controlEnabled"), Json(true));
    EXPECT_EQ(onDisk.at("kovi.maxConcurrent"), Json(7));
    EXPECT_EQ(onDisk.at("kovi.transferPreset"), Json("Máxima velocidade"));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits, leaving the permissions alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Hidden files are listed too, so a temporary file left behind by the write would show up
    // here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});

    defaults.remove(QStringLiteral("kovi.maxConcurrent"));
    ASSERT_TRUE(defaults.flushSynchronously());
    EXPECT_FALSE(fileJson(path).contains("kovi.maxConcurrent"));

    // A second store on the same file (the next launch) reads it all back.
    UserDefaults reopened(path);
    // The getters return optionals, so a value that is absent fails this comparison just as a
    // wrong one does.
    EXPECT_EQ(reopened.boolean(QStringLiteral("kovi.claude.controlEnabled")), true);
    EXPECT_EQ(reopened.string(QStringLiteral("kovi.transferPreset")), QStringLiteral("Máxima velocidade"));
    EXPECT_FALSE(reopened.contains(QStringLiteral("kovi.maxConcurrent")));
}

TEST_F(UserDefaultsTest, DataAndDatesRoundTripAndAreNotMistakenForText)
{
    // The length is given because the data holds a NUL: 16 characters of JSON text, then the bytes
    // 00 and FF. Data that was cut at the NUL or passed through as UTF-8 text would not come back
    // equal.
    const QByteArray bytes("[{\"id\":\"a@b.c\"}]\0\xff", 18);
    // A quarter of a second is exact in binary, so the stored fraction can be compared for
    // equality below.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC).addMSecs(250);
    {
        // There is no flush in this block. The store is destroyed at its end, and the second store
        // finds the values only if that wrote what was pending.
        UserDefaults defaults(path);
        defaults.setData(QStringLiteral("kovi.accounts"), bytes);
        defaults.setDate(QStringLiteral("kovi.ytdlp.lastUpdate"), when);
    }
    UserDefaults defaults(path);
    EXPECT_EQ(defaults.data(QStringLiteral("kovi.accounts")), bytes);
    EXPECT_EQ(defaults.date(QStringLiteral("kovi.ytdlp.lastUpdate")), when);
    // Dates are stored as seconds since the start of 2001 in UTC, which is 978307200 seconds after
    // the Unix epoch. Here that gives 721692800.25.
    EXPECT_EQ(fileJson(path).at("kovi.ytdlp.lastUpdate").at("$date"), Json(1'700'000'000 - 978'307'200 + 0.25));
    EXPECT_FALSE(defaults.string(QStringLiteral("kovi.accounts")));
    EXPECT_FALSE(defaults.data(QStringLiteral("kovi.ytdlp.lastUpdate")));
    EXPECT_FALSE(defaults.date(QStringLiteral("kovi.accounts")));
}

TEST_F(UserDefaultsTest, ValuesOfAnotherTypeReadAsAbsentAndStayInTheFile)
{
    const QByteArray content = R"({
        "text": "true", "flag": true, "whole": 12, "fraction": 4.7, "negativeFraction": -4.7,
        "huge": 1e30, "hugeNegative": -1e30, "unsigned": 18446744073709551615,
        "list": [1], "object": {"a": 1}, "null": null,
        "badData": {"$data": "***"}, "dataAsText": "AAEC", "dataWithExtra": {"$data": "AAEC", "x": 1},
        "dateAsText": "2024-01-01", "dateAsNumber": 5, "dateFarAway": {"$date": 1e300},
        "dateFarBack": {"$date": -1e300}
    })";
    writeInPlace(path, content);
    UserDefaults defaults(path);
    auto key = [](const char *name) { return QString::fromLatin1(name); };

    EXPECT_EQ(defaults.string(key("text")), QStringLiteral("true"));
    EXPECT_FALSE(defaults.boolean(key("text")));
    EXPECT_FALSE(defaults.string(key("flag")));
    EXPECT_FALSE(defaults.integer(key("flag")));
    EXPECT_FALSE(defaults.integer(key("text")));
    EXPECT_FALSE(defaults.integer(key("list")));
    EXPECT_FALSE(defaults.boolean(key("object")));
    // A null in the file counts as no value at all, not as a value of another type.
    EXPECT_FALSE(defaults.contains(key("null")));

    EXPECT_EQ(defaults.integer(key("whole")), 12);
    // Fractions are cut towards zero: 4.7 gives 4 and -4.7 gives -4, where rounding down would
    // give -5.
    EXPECT_EQ(defaults.integer(key("fraction")), 4);
    EXPECT_EQ(defaults.integer(key("negativeFraction")), -4);
    // Numbers outside the 64-bit signed range stop at its ends. The unsigned case is 2^64 - 1,
    // which a plain conversion would turn into -1.
    EXPECT_EQ(defaults.integer(key("huge")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(defaults.integer(key("hugeNegative")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(defaults.integer(key("unsigned")), std::numeric_limits<qint64>::max());
    EXPECT_EQ(defaults.number(key("whole")), 12.0);

    // Data is accepted only as an object whose sole member is "$data" with valid Base64. The three
    // cases break one condition each: bad characters, text without the wrapper, and a second
    // member.
    EXPECT_FALSE(defaults.data(key("badData")));
    EXPECT_FALSE(defaults.data(key("dataAsText")));
    EXPECT_FALSE(defaults.data(key("dataWithExtra")));
    EXPECT_FALSE(defaults.date(key("dateAsText")));
    EXPECT_FALSE(defaults.date(key("dateAsNumber")));
    // Dates beyond what the clock can hold are pinned to its ends.
    EXPECT_GT(defaults.date(key("dateFarAway")).value_or(QDateTime()).date().year(), 100'000'000);
    // An absent date would become an invalid QDateTime with year 0, which fails both comparisons,
    // so these lines also prove that a date was returned.
    EXPECT_LT(defaults.date(key("dateFarBack")).value_or(QDateTime()).date().year(), -100'000'000);

    // Reading never rewrites, and a write keeps the odd values as they were.
    EXPECT_EQ(readAll(path), content);
    // Any change makes the store write the whole file again, which is what puts the odd values at
    // risk.
    defaults.setBool(key("other"), false);
    ASSERT_TRUE(defaults.flushSynchronously());
    const Json onDisk = fileJson(path);
    EXPECT_EQ(onDisk.at("text"), Json("true"));
    EXPECT_EQ(onDisk.at("badData"), Json({{"$data", "***"}}));
}

TEST_F(UserDefaultsTest, UnreadableFileIsCopiedAsideBeforeItIsReplaced)
{
    // None of these holds a value worth keeping. The first is cut right after the 3, which might
    // have been the start of a longer number; the next three are valid JSON but not objects; the
    // rest have bytes that are not UTF-8, control bytes, or excessive nesting. The NUL case needs
    // its length of 4 given.
    const QByteArray cases[] = {
        QByteArray("{\"kovi.maxConcurrent\": 3"), QByteArray("[1, 2]"), QByteArray("\"kovi\""),
        QByteArray("42"), QByteArray("{\"a\": \"\xff\xfe\"}"), QByteArray("\x00\x01{}", 4),
        // Nesting this deep would use up the stack if it were built.
        "{\"a\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}",
    };
    const QRegularExpression copyName(
        QStringLiteral("^com\\.brenvald\\.KoviRadurevavaV2\\.json\\.corrupt-[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
    for (const QByteArray &bad : cases) {
        // The nested case is about 400,000 bytes long, so only the beginning goes into the trace.
        SCOPED_TRACE(bad.left(40).toStdString());
        QTemporaryDir caseDir;
        const QString file = caseDir.filePath(QStringLiteral("com.brenvald.KoviRadurevavaV2.json"));
        writeInPlace(file, bad);

        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.keys().isEmpty());
        EXPECT_EQ(readAll(file), bad) << "reading must not change the file";
        QStringList copies = corruptCopies(caseDir.path(), QFileInfo(file).fileName());
        ASSERT_EQ(copies.size(), 1);
        EXPECT_TRUE(copyName.match(copies.first()).hasMatch()) << copies.first().toStdString();
        EXPECT_EQ(readAll(caseDir.filePath(copies.first())), bad);

        defaults.setInteger(QStringLiteral("kovi.maxConcurrent"), 5);
        EXPECT_TRUE(defaults.flushSynchronously());
        EXPECT_EQ(fileJson(file), Json({{"kovi.maxConcurrent", 5}}));
        // The same single name as before the write: replacing the file makes no second copy.
        EXPECT_EQ(corruptCopies(caseDir.path(), QFileInfo(file).fileName()), copies);
        EXPECT_EQ(readAll(caseDir.filePath(copies.first())), bad);
    }
}

TEST_F(UserDefaultsTest, EmptyFileReadsAsNoValuesWithoutACopy)
{
    // Only white space counts as an empty file, not as a damaged one, so there is nothing to set
    // aside.
    writeInPlace(path, " \n");
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.keys().isEmpty());
    EXPECT_TRUE(corruptCopies(dir.path(), QFileInfo(path).fileName()).isEmpty());
    defaults.setBool(QStringLiteral("kovi.autoOpenFile"), true);
    EXPECT_TRUE(defaults.flushSynchronously());
    EXPECT_EQ(fileJson(path), Json({{"kovi.autoOpenFile", true}}));
}

TEST_F(UserDefaultsTest, UnreadableFileIsNeverReplacedWhenNoCopyCanBeMade)
{
    // A name so long that the copy's name (".corrupt-" and a UUID more) is over
    // the file-name limit, while the file itself and the writer's temporary
    // file still fit: the copy fails, even for root.
    const QString longPath = dir.filePath(QString(230, QLatin1Char('p')));
    // The name has 230 characters; ".corrupt-" adds 9 and the UUID 36, which makes 275 against the
    // usual limit of 255.
    writeInPlace(longPath, "{broken");

    UserDefaults defaults(longPath);
    defaults.setBool(QStringLiteral("kovi.confirmTrash"), false);
    EXPECT_FALSE(defaults.flushSynchronously());
    EXPECT_EQ(readAll(longPath), QByteArray("{broken"));
    EXPECT_EQ(defaults.boolean(QStringLiteral("kovi.confirmTrash")), false) << "memory keeps the change";

    // Once the content is readable again, writes go through.
    writeInPlace(longPath, "{}");
    // No reload is asked for here, so the flush must look at the file again rather than remember
    // the earlier refusal.
    defaults.setBool(QStringLiteral("kovi.confirmTrash"), true);
    EXPECT_TRUE(defaults.flushSynchronously());
    EXPECT_EQ(fileJson(longPath), Json({{"kovi.confirmTrash", true}}));
}

TEST_F(UserDefaultsTest, LocalChangesAreSignalledOnlyWhenTheValueChanges)
{
    UserDefaults defaults(path);
    ChangeLog log(defaults);
    defaults.setInteger(QStringLiteral("kovi.maxConcurrent"), 3);
    defaults.setInteger(QStringLiteral("kovi.maxConcurrent"), 3);
    defaults.remove(QStringLiteral("kovi.maxConcurrent"));
    defaults.remove(QStringLiteral("kovi.maxConcurrent"));
    // Four calls, two signals: one for the first set and one for the first removal. The log is
    // read without running the event loop, so signals on the store's own thread must arrive
    // directly.
    EXPECT_EQ(log.keys, (QStringList{QStringLiteral("kovi.maxConcurrent"), QStringLiteral("kovi.maxConcurrent")}));
}

TEST_F(UserDefaultsTest, ChangesByAnotherProcessArePickedUpAndSignalled)
{
    writeInPlace(path, R"({"kovi.maxConcurrent": 2, "kovi.autoOpenFile": true})");
    UserDefaults defaults(path);
    ChangeLog log(defaults);

    // Another program replaces the file by a rename, as careful writers do.
    QProcess writer;
    // After the script, "sh" becomes $0 and the path $1, so the path needs no quoting inside the
    // script.
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  QStringLiteral("printf '%s' '{\"kovi.maxConcurrent\": 9, \"kovi.autoOpenFile\": true}' > \"$1.new\" "
                                 "&& mv \"$1.new\" \"$1\""),
                  QStringLiteral("sh"), path});
    ASSERT_TRUE(writer.waitForFinished(10000));
    ASSERT_EQ(writer.exitCode(), 0);
    ASSERT_TRUE(waitUntil([&] { return defaults.integer(QStringLiteral("kovi.maxConcurrent")) == 9; }));
    // The new value may be visible before its signal has been delivered. The result is not checked
    // here because the comparison that follows does so.
    waitUntil([&] { return !log.keys.isEmpty(); });
    EXPECT_EQ(log.keys, QStringList{QStringLiteral("kovi.maxConcurrent")});

    // The watch survives the rename: a later write in place is seen too.
    log.keys.clear();
    // Compared with the values held, this drops one key, adds one and leaves kovi.maxConcurrent at
    // 9, so exactly two signals are due. They are sorted below because their order does not
    // matter.
    writeInPlace(path, R"({"kovi.maxConcurrent": 9, "kovi.claude.controlEnabled": true})");
    ASSERT_TRUE(waitUntil([&] { return log.keys.size() == 2; }));
    log.keys.sort();
    EXPECT_EQ(log.keys, (QStringList{QStringLiteral("kovi.autoOpenFile"), QStringLiteral("kovi.claude.controlEnabled")}));
    EXPECT_FALSE(defaults.contains(QStringLiteral("kovi.autoOpenFile")));

    // And once more by rename, to show the watch was taken up again.
    log.keys.clear();
    ASSERT_TRUE(AtomicFile::write(path, R"({"kovi.maxConcurrent": 1})"));
    ASSERT_TRUE(waitUntil([&] { return defaults.integer(QStringLiteral("kovi.maxConcurrent")) == 1; }));
}

TEST_F(UserDefaultsTest, AFileCreatedLaterIsPickedUp)
{
    UserDefaults defaults(path);
    ChangeLog log(defaults);
    // Opening a store must not create the file, or the write below would not be a creation.
    ASSERT_FALSE(QFileInfo::exists(path));
    ASSERT_TRUE(AtomicFile::write(path, R"({"kovi.notificationsEnabled": false})"));
    ASSERT_TRUE(waitUntil([&] { return !log.keys.isEmpty(); }));
    EXPECT_EQ(log.keys, QStringList{QStringLiteral("kovi.notificationsEnabled")});
    EXPECT_EQ(defaults.boolean(QStringLiteral("kovi.notificationsEnabled")), false);
}

TEST_F(UserDefaultsTest, ALocalWriteKeepsWhatAnotherProcessWroteJustBefore)
{
    UserDefaults defaults(path);
    // The outside write repeats this 2, so the expected file is the same whether or not the store
    // has already written its own.
    defaults.setInteger(QStringLiteral("kovi.maxConcurrent"), 2);
    // Written behind the store's back; no event loop runs before the next set.
    ASSERT_TRUE(AtomicFile::write(path, R"({"kovi.maxConcurrent": 2, "kovi.claude.controlEnabled": true})"));
    defaults.setBool(QStringLiteral("kovi.autoOpenFile"), true);
    ASSERT_TRUE(defaults.flushSynchronously());
    EXPECT_EQ(fileJson(path), Json({{"kovi.maxConcurrent", 2},
                                    {"kovi.claude.controlEnabled", true},
                                    {"kovi.autoOpenFile", true}}));
    EXPECT_EQ(defaults.boolean(QStringLiteral("kovi.claude.controlEnabled")), true);
}

TEST_F(UserDefaultsTest, AFileBrokenWhileRunningIsCopiedAsideAndTheValuesStay)
{
    UserDefaults defaults(path);
    defaults.setInteger(QStringLiteral("kovi.maxConcurrent"), 6);
    // Attached after the set above, so an entry in this log could only come from the broken file.
    ChangeLog log(defaults);
    writeInPlace(path, "{\"kovi.maxConcurrent\": ");
    ASSERT_TRUE(waitUntil([&] { return corruptCopies(dir.path(), QFileInfo(path).fileName()).size() == 1; }));
    EXPECT_EQ(defaults.integer(QStringLiteral("kovi.maxConcurrent")), 6);
    EXPECT_TRUE(log.keys.isEmpty());
}

TEST_F(UserDefaultsTest, WritesFromSeveralThreadsAllReachTheFile)
{
    UserDefaults defaults(path);
    ChangeLog log(defaults);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. Every thread
        // has its own ten keys, so 4 times 10 gives the 40 expected below with no overwriting.
        threads.emplace_back([&defaults, t] {
            for (int i = 0; i < 10; ++i)
                defaults.setInteger(QStringLiteral("kovi.test.%1.%2").arg(t).arg(i), i);
        });
    }
    // All setters must have returned before the flush, or it could miss the later ones.
    for (auto &thread : threads)
        thread.join();
    ASSERT_TRUE(defaults.flushSynchronously());
    EXPECT_EQ(fileJson(path).size(), 40u);
    // Signals from other threads arrive on the store's own thread.
    EXPECT_TRUE(waitUntil([&] { return log.keys.size() == 40; }));
}

TEST(UserDefaultsShared, LivesOnTheApplicationThreadWhoeverAsksFirst)
{
    UserDefaults *fromWorker = nullptr;
    std::thread worker([&] {
        fromWorker = &UserDefaults::shared();
        fromWorker->setInteger(QStringLiteral("kovi.maxUploadRetries"), 4);
    });
    // The join also makes the pointer written by the worker visible to this thread before it is
    // read.
    worker.join();
    ASSERT_EQ(fromWorker, &UserDefaults::shared());
    EXPECT_EQ(fromWorker->thread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(fromWorker->filePath(), UserDefaults::defaultFilePath());
    EXPECT_TRUE(fromWorker->filePath().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));

    // Its watcher runs here: a change from outside still arrives. (The signal
    // of the worker's own write is delivered first.) Other tests share this
    // file, so the outside writer keeps their keys and changes one.
    ASSERT_TRUE(fromWorker->flushSynchronously());
    QCoreApplication::processEvents();
    // Connected only after the events above were processed; otherwise the worker's own set of this
    // key could be logged and end the wait below too early.
    ChangeLog log(*fromWorker);
    Json outside = fileJson(fromWorker->filePath());
    ASSERT_TRUE(outside.is_object());
    outside["kovi.maxUploadRetries"] = 8;
    ASSERT_TRUE(AtomicFile::write(fromWorker->filePath(), QByteArray::fromStdString(outside.dump())));
    ASSERT_TRUE(waitUntil([&] { return !log.keys.isEmpty(); }));
    EXPECT_EQ(log.keys, QStringList{QStringLiteral("kovi.maxUploadRetries")});
    EXPECT_EQ(fromWorker->integer(QStringLiteral("kovi.maxUploadRetries")), 8);
    // The shared store and its file outlive this test, so the key is taken out again.
    fromWorker->remove(QStringLiteral("kovi.maxUploadRetries"));
}
