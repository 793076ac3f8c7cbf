#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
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
