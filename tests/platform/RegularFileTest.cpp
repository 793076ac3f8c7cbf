// Kept files are opened without blocking, without following planted links and
// only when they are regular files of this user; one that has other names is
// never written, and not even read where the caller counts its bytes as its own.
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class RegularFileTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return dir.filePath(name); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

}

TEST_F(RegularFileTest, EachKindOfNameGivesItsProblemWithoutBlocking)
{
    write(QStringLiteral("plain"), "twelve bytes");
    write(QStringLiteral("outside"), "outside text");
    ASSERT_EQ(::symlink(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(path(QStringLiteral("link"))).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("outside"))).constData(),
                     QFile::encodeName(path(QStringLiteral("second name"))).constData()), 0);

    struct Case {
        QString name;
        RegularFile::Links links;
        RegularFile::Problem problem;
    };
    const Case cases[] = {
        {path(QStringLiteral("plain")), RegularFile::Links::refuse, RegularFile::Problem::none},
        {path(QStringLiteral("missing")), RegularFile::Links::refuse, RegularFile::Problem::missing},
        {path(QStringLiteral("link")), RegularFile::Links::refuse, RegularFile::Problem::notRegular},
        {path(QStringLiteral("link")), RegularFile::Links::follow, RegularFile::Problem::none},
        {path(QStringLiteral("link")), RegularFile::Links::refuseAny, RegularFile::Problem::notRegular},
        {path(QStringLiteral("plain")), RegularFile::Links::refuseAny, RegularFile::Problem::none},
        {path(QStringLiteral("second name")), RegularFile::Links::refuse, RegularFile::Problem::none},
        {path(QStringLiteral("second name")), RegularFile::Links::refuseAny, RegularFile::Problem::hardLinked},
        {path(QStringLiteral("fifo")), RegularFile::Links::refuse, RegularFile::Problem::notRegular},
        {path(QStringLiteral("fifo")), RegularFile::Links::follow, RegularFile::Problem::notRegular},
        {path(QStringLiteral("folder")), RegularFile::Links::refuse, RegularFile::Problem::notRegular},
        {QStringLiteral("/dev/zero"), RegularFile::Links::follow, RegularFile::Problem::notRegular},
        {QString(), RegularFile::Links::refuse, RegularFile::Problem::missing},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name.toStdString());
        EXPECT_EQ(RegularFile::open(item.name, O_RDONLY, item.links).problem, item.problem);
        EXPECT_EQ(RegularFile::inspect(item.name, item.links).problem, item.problem);
        EXPECT_EQ(RegularFile::readAll(item.name, 1 << 20, item.links).problem, item.problem);
    }
    // A FIFO opened for writing with no reader neither blocks nor is written.
    EXPECT_EQ(RegularFile::open(path(QStringLiteral("fifo")), O_WRONLY | O_TRUNC).problem,
              RegularFile::Problem::notRegular);
}

// A symbolic link points to the file outside; a hard link is a second name of it,
// as regular and as much this user's as the file itself.
TEST_F(RegularFileTest, AWriteAtAPlantedLinkNeverReachesItsTarget)
{
    write(QStringLiteral("outside"), "outside text");
    const QByteArray outside = QFile::encodeName(path(QStringLiteral("outside")));
    const QByteArray part = QFile::encodeName(path(QStringLiteral("part")));
    struct Case {
        const char *name;
        int (*plant)(const char *, const char *);
        RegularFile::Problem problem;
    };
    const Case cases[] = {
        {"a symbolic link", ::symlink, RegularFile::Problem::notRegular},
        {"a hard link", ::link, RegularFile::Problem::hardLinked},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        ::unlink(part.constData());
        ASSERT_EQ(item.plant(outside.constData(), part.constData()), 0);
        for (const int flags : {O_WRONLY | O_APPEND, O_WRONLY | O_CREAT | O_TRUNC, O_RDWR | O_CREAT, O_WRONLY}) {
            for (const RegularFile::Links links : {RegularFile::Links::refuse, RegularFile::Links::refuseAny}) {
                const RegularFile::Opened opened = RegularFile::open(path(QStringLiteral("part")), flags, links);
                EXPECT_EQ(opened.problem, item.problem);
                EXPECT_FALSE(opened.fd.valid());
            }
        }
        EXPECT_EQ(read(QStringLiteral("outside")), QByteArray("outside text"));
    }
}

TEST_F(RegularFileTest, ReadsAreBoundedAndOpensGiveTheSizeAndABlockingDescriptor)
{
    write(QStringLiteral("small"), "0123456789");
    EXPECT_EQ(RegularFile::readAll(path(QStringLiteral("small")), 10).bytes, QByteArray("0123456789"));
    const RegularFile::Contents large = RegularFile::readAll(path(QStringLiteral("small")), 9);
    EXPECT_EQ(large.problem, RegularFile::Problem::tooLarge);
    EXPECT_TRUE(large.bytes.isEmpty());
    EXPECT_EQ(large.size, 10) << "a caller can say how large the refused file is";

    const RegularFile::Opened opened = RegularFile::open(path(QStringLiteral("small")), O_RDWR);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.size, 10);
    EXPECT_EQ(::fcntl(opened.fd.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(opened.fd.get(), F_GETFD) & FD_CLOEXEC, 0);

    const RegularFile::Opened truncated = RegularFile::open(path(QStringLiteral("small")), O_WRONLY | O_TRUNC);
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated.size, 0);
    EXPECT_TRUE(read(QStringLiteral("small")).isEmpty());
}

TEST_F(RegularFileTest, AFileOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    const QString other = write(QStringLiteral("other"), "not ours");
    ASSERT_EQ(::chown(QFile::encodeName(other).constData(), 65534, 65534), 0);
    EXPECT_EQ(RegularFile::open(other, O_RDONLY).problem, RegularFile::Problem::notOwned);
    EXPECT_EQ(RegularFile::readAll(other, 100).problem, RegularFile::Problem::notOwned);
}

// A caller that follows links writes where they lead, so that the link stays.
TEST_F(RegularFileTest, AFollowedPathIsWhereEveryLinkOnTheWayLeads)
{
    const auto link = [this](const QString &target, const QString &name) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path(name)).constData()), 0);
    };
    QDir(dir.path()).mkpath(QStringLiteral("real/config"));
    write(QStringLiteral("real/config/settings.json"), "{}");
    link(QStringLiteral("real/config/settings.json"), QStringLiteral("relative"));
    link(path(QStringLiteral("relative")), QStringLiteral("chain"));
    link(QStringLiteral("real/config/not-yet.json"), QStringLiteral("dangling"));
    link(path(QStringLiteral("real/config")), QStringLiteral("folder-link"));
    link(QStringLiteral("loop-b"), QStringLiteral("loop-a"));
    link(QStringLiteral("loop-a"), QStringLiteral("loop-b"));
    const QString real = QDir(dir.path()).canonicalPath() + QStringLiteral("/real/config/");

    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {QStringLiteral("real/config/settings.json"), real + QStringLiteral("settings.json")},
        {QStringLiteral("relative"), real + QStringLiteral("settings.json")},
        {QStringLiteral("chain"), real + QStringLiteral("settings.json")},
        {QStringLiteral("dangling"), real + QStringLiteral("not-yet.json")},
        {QStringLiteral("folder-link/settings.json"), real + QStringLiteral("settings.json")},
        {QStringLiteral("missing.json"), QDir(dir.path()).canonicalPath() + QStringLiteral("/missing.json")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(RegularFile::followedPath(path(c.name)), c.expected);
    }
    // A loop ends at the kernel's limit instead of going round for ever.
    EXPECT_FALSE(RegularFile::followedPath(path(QStringLiteral("loop-a"))).isEmpty());
}
