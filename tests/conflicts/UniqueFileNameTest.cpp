#include "conflicts/FileNameRules.h"
#include "conflicts/UniqueFileName.h"

#include "ConflictTestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace kovi::test::conflicts;

TEST(UniqueFileName, NumbersTheStemAndKeepsTheLastExtension)
{
    struct Case {
        const char *name;
        std::vector<const char *> taken;
        const char *expected;
    };
    const Case cases[] = {
        {"report.pdf", {}, "report.pdf"},
        {"report.pdf", {"report.pdf"}, "report (2).pdf"},
        {"report.pdf", {"report.pdf", "report (2).pdf"}, "report (3).pdf"},
        {"notes", {"notes"}, "notes (2)"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
        {".env", {".env"}, ".env (2)"},
        {".config.json", {".config.json"}, ".config (2).json"},
        {"file.", {"file."}, "file. (2)"},
        {"a..b", {"a..b"}, "a. (2).b"},
        {"...", {"..."}, "... (2)"},
        {"Ação.mp4", {"Ação.mp4"}, "Ação (2).mp4"},
        // A folder takes the name as much as a file does.
        {"Album", {"Album/"}, "Album (2)"},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        for (const char *taken : c.taken) {
            const QString name = QString::fromUtf8(taken);
            if (name.endsWith(QLatin1Char('/')))
                ASSERT_TRUE(QDir(dir.path()).mkdir(name.chopped(1)));
            else
                ASSERT_TRUE(writeFile(dir.path(), name, "x"));
        }
        const FileNameReservation reserved = uniqueFileName(QString::fromUtf8(c.name), dir.path());
        ASSERT_TRUE(reserved) << c.name;
        EXPECT_EQ(reserved.name(), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(reserved.path(), dir.filePath(QString::fromUtf8(c.expected)));
    }
}

TEST(UniqueFileName, RefusesANameThatIsNotASingleFileName)
{
    QTemporaryDir dir;
    for (const QString &name : {QStringLiteral(""), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                                QStringLiteral("../escape.txt"), QStringLiteral("/etc/passwd"), QString::fromUtf8("a\0b", 3)}) {
        EXPECT_FALSE(uniqueFileName(name, dir.path())) << name.toStdString();
        EXPECT_FALSE(FileNameRules::isSingleFileName(name));
    }
}

TEST(UniqueFileName, AHeldNameIsNotGivenToAnotherRequesterUntilReleased)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("clip.mp4"), "x"));

    FileNameReservation first = uniqueFileName(QStringLiteral("clip.mp4"), dir.path());
    FileNameReservation second = uniqueFileName(QStringLiteral("clip.mp4"), dir.path());
    EXPECT_EQ(first.name(), QStringLiteral("clip (2).mp4"));
    EXPECT_EQ(second.name(), QStringLiteral("clip (3).mp4"));

    // A free name is held too: a second request for it moves on.
    FileNameReservation fresh = uniqueFileName(QStringLiteral("new.mp4"), dir.path());
    EXPECT_EQ(fresh.name(), QStringLiteral("new.mp4"));
    EXPECT_EQ(uniqueFileName(QStringLiteral("new.mp4"), dir.path()).name(), QStringLiteral("new (2).mp4"));

    first.release();
    EXPECT_EQ(uniqueFileName(QStringLiteral("clip.mp4"), dir.path()).name(), QStringLiteral("clip (2).mp4"));

    // Moving a reservation keeps it held; the moved-from one holds nothing.
    FileNameReservation moved = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(uniqueFileName(QStringLiteral("clip.mp4"), dir.path()).name(), QStringLiteral("clip (2).mp4"));
    FileNameReservation third = uniqueFileName(QStringLiteral("clip.mp4"), dir.path());
    EXPECT_EQ(third.name(), QStringLiteral("clip (2).mp4"));
    EXPECT_NE(third.name(), moved.name());

    // The same folder written another way is the same folder.
    EXPECT_EQ(uniqueFileName(QStringLiteral("clip.mp4"), dir.path() + QStringLiteral("/./")).name(),
              QStringLiteral("clip (4).mp4"));
}

TEST(UniqueFileName, ConcurrentRequestersNeverReceiveTheSameName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("song.mp3"), "x"));
    constexpr int requesters = 8;
    constexpr int eachAsks = 25;
    std::vector<std::vector<FileNameReservation>> held(requesters);
    std::vector<std::thread> threads;
    for (int i = 0; i < requesters; ++i) {
        threads.emplace_back([&, i] {
            for (int n = 0; n < eachAsks; ++n)
                held[size_t(i)].push_back(uniqueFileName(QStringLiteral("song.mp3"), dir.path()));
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    QStringList names;
    for (const auto &list : held)
        for (const FileNameReservation &reservation : list)
            names.append(reservation.name());
    names.sort();
    EXPECT_EQ(names.size(), requesters * eachAsks);
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a name was given twice";
    EXPECT_FALSE(names.contains(QStringLiteral("song.mp3")));
}

TEST(UniqueFileName, NamesOnDiskThatAreNotUtf8DoNotDisturbTheSearch)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeBytes(pathBytes(dir.path(), "report\xff.pdf"), "x"));
    ASSERT_TRUE(writeFile(dir.path(), QStringLiteral("report.pdf"), "x"));
    EXPECT_EQ(uniqueFileName(QStringLiteral("report.pdf"), dir.path()).name(), QStringLiteral("report (2).pdf"));
    EXPECT_EQ(entriesOf(dir.path()).size(), 2);
    ::unlink(pathBytes(dir.path(), "report\xff.pdf").constData()); // a name QDir cannot clean up
}
