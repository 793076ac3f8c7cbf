#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

TEST(AtomicFile, WritesWithOwnerOnlyModeAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.json"));
    ASSERT_TRUE(AtomicFile::write(path, "[1]"));
    ASSERT_TRUE(AtomicFile::write(path, "[1,2]"));
    EXPECT_EQ(readAll(path), QByteArray("[1,2]"));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(AtomicFile, FailureKeepsTheOldContentAndReportsErrno)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data.json"));
    ASSERT_TRUE(AtomicFile::write(path, "old"));

    AtomicFile::setFailureInjectorForTesting([](const QString &) { return ENOSPC; });
    const auto injected = AtomicFile::write(path, "new");
    AtomicFile::setFailureInjectorForTesting({});
    EXPECT_FALSE(injected);
    EXPECT_EQ(injected.errorNumber, ENOSPC);
    EXPECT_EQ(readAll(path), QByteArray("old"));

    // A regular file where the folder should be: the write fails (even as root).
    const QString blocked = dir.filePath(QStringLiteral("data.json/inner.json"));
    const auto notDir = AtomicFile::write(blocked, "x");
    EXPECT_FALSE(notDir);
    EXPECT_EQ(notDir.errorNumber, ENOTDIR);
}

TEST(AtomicFile, CopyAsideNeverReplacesAnExistingCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pending.json"));
    ASSERT_TRUE(AtomicFile::write(path, "broken"));
    const QString copy = AtomicFile::copyAside(path, QStringLiteral("corrupt-1"));
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_EQ(readAll(copy), QByteArray("broken"));
    ASSERT_TRUE(AtomicFile::write(path, "other"));
    EXPECT_TRUE(AtomicFile::copyAside(path, QStringLiteral("corrupt-1")).isEmpty());
    EXPECT_EQ(readAll(copy), QByteArray("broken"));
}

TEST(AtomicFile, ReplaceHandsBackTheFileItTookThePlaceOf)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));

    AtomicFile::Replaced replaced;
    ASSERT_TRUE(AtomicFile::replace(path, "first", replaced));
    EXPECT_TRUE(replaced.known);
    EXPECT_FALSE(replaced.existed);
    EXPECT_EQ(readAll(path), QByteArray("first"));

    ASSERT_TRUE(AtomicFile::replace(path, "second", replaced));
    ASSERT_TRUE(replaced.known) << "tmpfs and the usual disk file systems exchange files";
    ASSERT_TRUE(replaced.existed);
    EXPECT_EQ(readAll(path), QByteArray("second"));
    EXPECT_EQ(readAll(replaced.path), QByteArray("first"));
    EXPECT_EQ(QFileInfo(replaced.path).absolutePath(), QFileInfo(path).absolutePath());
    EXPECT_TRUE(QFileInfo(replaced.path).fileName().startsWith(QLatin1Char('.')));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_TRUE(QFile::remove(replaced.path));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});

    // An unreadable file that is no longer at its path is kept under the usual name.
    const QString moved = AtomicFile::moveUnreadableAside(path, dir.filePath(QStringLiteral("other.json")));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_TRUE(QFileInfo(moved).fileName().startsWith(QStringLiteral("other.json.corrupt-")));
    EXPECT_EQ(readAll(moved), QByteArray("second"));
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(AtomicFile, CopyFileSwapsInAWholeCopyWithTheGivenMode)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("bundled"));
    const QString target = dir.filePath(QStringLiteral("managed"));
    const QByteArray program = QByteArray(300 * 1024, 'p') + "fim";
    ASSERT_TRUE(AtomicFile::write(source, program));
    ASSERT_TRUE(AtomicFile::write(target, "versão antiga"));
    // A program already started from the target keeps reading the old file.
    QFile running(target);
    ASSERT_TRUE(running.open(QIODevice::ReadOnly));

    ASSERT_TRUE(AtomicFile::copyFile(source, target, 0755));
    EXPECT_EQ(readAll(target), program);
    EXPECT_EQ(running.readAll(), QByteArray("versão antiga"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A source that cannot be read leaves the target as it was.
    const auto missing = AtomicFile::copyFile(dir.filePath(QStringLiteral("nada")), target, 0755);
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.step, QStringLiteral("read"));
    EXPECT_EQ(missing.errorNumber, ENOENT);
    EXPECT_EQ(readAll(target), program);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}
