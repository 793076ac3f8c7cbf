// Which browser's cookies yt-dlp is told to read, and which file a finished
// run wrote.
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "social/BrowserCookies.h"
#include "social/OutputFileLocator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

void touch(const QString &path, const QDateTime &modified = QDateTime::currentDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("x");
    file.close();
    utimbuf times{};
    times.actime = times.modtime = static_cast<time_t>(modified.toSecsSinceEpoch());
    ::utime(QFile::encodeName(path).constData(), &times);
}

class BrowserCookiesTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    BrowserCookies::Folders folders{root.filePath(QStringLiteral("home")), root.filePath(QStringLiteral("home/.config"))};
    UserDefaults defaults{root.filePath(QStringLiteral("settings.json"))};

    QStringList arguments() const { return BrowserCookies::browserCookieArguments(defaults, folders); }
};

}

TEST_F(BrowserCookiesTest, TheFirstBrowserWithAStoreOnDiskIsNamedOnlyWithTheSettingOn)
{
    touch(folders.config + QStringLiteral("/BraveSoftware/Brave-Browser/Default/Network/Cookies"));
    EXPECT_TRUE(arguments().isEmpty()) << "the setting is off by default";

    defaults.setBool(SettingKeys::allowBrowserCookies, true);
    EXPECT_EQ(arguments(), (QStringList{QStringLiteral("--cookies-from-browser"), QStringLiteral("brave")}));

    // A Firefox profiles folder without a default profile is passed over...
    touch(folders.home + QStringLiteral("/.mozilla/firefox/abc.work/cookies.sqlite"));
    EXPECT_EQ(arguments().value(1), QStringLiteral("brave"));
    // ...one with it comes before Brave.
    touch(folders.home + QStringLiteral("/.mozilla/firefox/x1y2.default-release/cookies.sqlite"));
    EXPECT_EQ(arguments().value(1), QStringLiteral("firefox"));
    EXPECT_EQ(BrowserCookies::cookieStorePath(QStringLiteral("firefox"), folders),
              folders.home + QStringLiteral("/.mozilla/firefox/x1y2.default-release/cookies.sqlite"));
    // Chrome's store before Chromium 96 sits beside "Network".
    touch(folders.config + QStringLiteral("/google-chrome/Default/Cookies"));
    EXPECT_EQ(arguments().value(1), QStringLiteral("chrome"));
    EXPECT_FALSE(BrowserCookies::cookieStorePath(QStringLiteral("safari"), folders));
}

TEST(BrowserCookiesRemoval, TheOptionGoesWithItsBrowserOnly)
{
    const QStringList list{QStringLiteral("a"), QStringLiteral("--cookies-from-browser"), QStringLiteral("chrome"),
                           QStringLiteral("--socket-timeout"), QStringLiteral("20"), QStringLiteral("u")};
    EXPECT_EQ(BrowserCookies::withoutBrowserCookies(list),
              (QStringList{QStringLiteral("a"), QStringLiteral("--socket-timeout"), QStringLiteral("20"),
                           QStringLiteral("u")}));
    const QStringList last{QStringLiteral("a"), QStringLiteral("--cookies-from-browser")};
    EXPECT_EQ(BrowserCookies::withoutBrowserCookies(last), last);
}

TEST(OutputFileLocatorTest, ThePrintedPathWinsAndTheFolderSearchFindsOnlyThisRunsOwnFile)
{
    QTemporaryDir folder;
    const QDateTime start = QDateTime::currentDateTime();
    const QString own = folder.filePath(QStringLiteral("Título_abc.mp3"));
    touch(own, start.addSecs(-3));

    // The printed path, trimmed, when it exists.
    EXPECT_EQ(OutputFileLocator::locate(own + QStringLiteral("\n"), folder.path(), start, MediaFormat::audioOnly, {}),
              own);
    // Printed relative to yt-dlp's current folder, which is the run's folder.
    EXPECT_EQ(OutputFileLocator::locate(QStringLiteral("Título_abc.mp3"), folder.path(), start,
                                        MediaFormat::audioOnly, {}),
              own);
    // A file outside the folder is never the run's, even when it exists.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.mp3"));
    touch(outside, start);
    EXPECT_EQ(OutputFileLocator::locate(outside, folder.path(), start, MediaFormat::audioOnly, {}), std::nullopt);
    // Gone: without an announced target there is no guess at all.
    const QString gone = folder.filePath(QStringLiteral("gone.mp3"));
    EXPECT_EQ(OutputFileLocator::locate(gone, folder.path(), start, MediaFormat::audioOnly, {}), std::nullopt);

    // Another run's newer files in the same folder, unfinished files, hidden
    // files, folders and the other format's files are never taken.
    touch(folder.filePath(QStringLiteral("Outro_xyz.mp3")), start.addSecs(1));
    touch(folder.filePath(QStringLiteral("Título_abc.mp3.part")), start.addSecs(2));
    touch(folder.filePath(QStringLiteral(".Título_abc.mp3")), start.addSecs(2));
    touch(folder.filePath(QStringLiteral("Título_abc.mp4")), start.addSecs(2));
    QDir(folder.path()).mkdir(QStringLiteral("Título_abc.m4a"));
    const QString stem = OutputFileLocator::targetStem(folder.filePath(QStringLiteral("Título_abc.webm")));
    EXPECT_EQ(stem, QStringLiteral("Título_abc"));
    EXPECT_EQ(OutputFileLocator::locate(gone, folder.path(), start, MediaFormat::audioOnly, stem), own);

    // 3 s before the start counts, 6 s before does not.
    touch(own, start.addSecs(-6));
    EXPECT_EQ(OutputFileLocator::locate(gone, folder.path(), start, MediaFormat::audioOnly, stem), std::nullopt);
    EXPECT_EQ(OutputFileLocator::locate(std::nullopt, QStringLiteral("/nonexistent"), start, MediaFormat::video,
                                        QStringLiteral("x")),
              std::nullopt);
}
