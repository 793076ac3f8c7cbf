/*
 * Checks where the application, cache and download folders land, how they are created, and when a
 * stored download folder is used in place of the default root. The results depend on environment
 * variables, the working folder and the shared UserDefaults store, all of which outlive a single
 * test, so the helpers and fixtures here put back or clear what they change. The default root is
 * deleted with its contents around the download-setting tests, so XDG_DOWNLOAD_DIR has to point to
 * a scratch folder before the run.
 */
#include "foundation/AppFolders.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "support/AppSupportFolderCases.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace {

QString defaultRoot()
{
    // Computed from the variable rather than through AppFolders, so the expectations do not lean
    // on the code under test.
    return QDir(qEnvironmentVariable("XDG_DOWNLOAD_DIR")).filePath(QStringLiteral("KoviRadurevava"));
}

// Sets `kovi.downloadFolder` in the shared store for one test and removes the
// default root, so that each test sees what it creates itself.
class DownloadFolderSetting : public ::testing::Test {
protected:
    // Needed besides TearDown because other tests, such as the downloadsRoot one, leave this
    // folder behind, and a later check expects it not to exist.
    void SetUp() override { QDir(defaultRoot()).removeRecursively(); }
    void TearDown() override
    {
        UserDefaults::shared().remove(SettingKeys::downloadFolder);
        QDir(defaultRoot()).removeRecursively();
    }
    void store(const QString &path) { UserDefaults::shared().setString(SettingKeys::downloadFolder, path); }
    // A fresh folder for each test, deleted with the fixture object after TearDown has run.
    QTemporaryDir dir;
};

// Puts the variables back as they were, whatever the test set.
class SavedEnvironment
{
public:
    explicit SavedEnvironment(std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            // The text is copied at once, since a later setenv may invalidate the pointer getenv
            // returned. An unset variable is kept as nullopt, distinct from one set to an empty
            // string.
            const char *value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~SavedEnvironment()
    {
        for (const auto &[name, value] : saved)
            set(name.c_str(), value ? value->c_str() : nullptr);
    }
    // A null value unsets the variable, while "" sets it to empty text.
    static void set(const char *name, const char *value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

}

TEST(AppFolders, ApplicationFolderComesFromTheEnvironmentAsKoviMcpFindsIt)
{
    QTemporaryDir root;
    const std::string rootPath = root.path().toStdString();
    // Declared after `root`, so the variables are restored before the temporary folder is deleted.
    const SavedEnvironment saved{"HOME", "XDG_DATA_HOME", "KOVI_APP_SUPPORT"};
    // A relative folder taken as it stands would land in the current folder.
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    for (const auto &testCase : AppSupportFolderCases::cases) {
        SCOPED_TRACE(testCase.label);
        // A null entry in the case table stays null and so means an unset variable.
        auto rooted = [&](const char *text) {
            return text ? std::optional<std::string>(AppSupportFolderCases::withRoot(text, rootPath)) : std::nullopt;
        };
        // All three variables are set or unset for each case, so nothing carries over from the
        // case before.
        for (const auto &[name, value] : {std::pair{"HOME", rooted(testCase.home)},
                                          std::pair{"XDG_DATA_HOME", rooted(testCase.xdgDataHome)},
                                          std::pair{"KOVI_APP_SUPPORT", rooted(testCase.koviAppSupport)}})
            SavedEnvironment::set(name, value ? value->c_str() : nullptr);

        const QString folder = AppFolders::applicationSupportDirectory();
        EXPECT_EQ(folder.toStdString(), AppSupportFolderCases::withRoot(testCase.expected, rootPath));
        EXPECT_TRUE(QFileInfo(folder).isDir()) << "the folder is created where kovi-mcp looks";
    }
    // The process has to leave `root` before its destructor deletes it.
    QDir::setCurrent(previousFolder);
}

TEST(AppFolders, SanitizedFolderNameMakesOnePartThatStaysInsideItsParent)
{
    // The expected names fit a split at slashes, backslashes, colons and control characters, with
    // empty pieces dropped and the rest joined by "-". "Vídeos: 2024/" gives "Vídeos" and " 2024",
    // hence "Vídeos- 2024" with its space kept. A result that is empty or only dots becomes
    // "Midia"; "../.." gives "..-..", which holds a dash and therefore stays.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a/b\\c:d"), QStringLiteral("a-b-c-d")},
        {QStringLiteral("Vídeos: 2024/"), QStringLiteral("Vídeos- 2024")},
        {QStringLiteral("///"), QStringLiteral("Midia")},
        {QString(), QStringLiteral("Midia")},
        {QStringLiteral("YouTube"), QStringLiteral("YouTube")},
        {QStringLiteral(" lead and trail "), QStringLiteral(" lead and trail ")},
        {QStringLiteral("Twitter/X"), QStringLiteral("Twitter-X")},
        // A part made only of dots would name the folder itself or its parent.
        {QStringLiteral("."), QStringLiteral("Midia")},
        {QStringLiteral(".."), QStringLiteral("Midia")},
        {QStringLiteral("/../"), QStringLiteral("Midia")},
        {QStringLiteral("..."), QStringLiteral("Midia")},
        {QStringLiteral("../.."), QStringLiteral("..-..")},
        {QStringLiteral(".config"), QStringLiteral(".config")},
        // Control characters split like the separators.
        {QStringLiteral("a\nb"), QStringLiteral("a-b")},
        {QStringLiteral("\t\r"), QStringLiteral("Midia")},
        {QStringLiteral("a") + QChar(0x7f) + QStringLiteral("b") + QChar(0) + QStringLiteral("c"),
         QStringLiteral("a-b-c")},
        {QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), QStringLiteral("a-b")},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(AppFolders::sanitizedFolderName(text), expected);
    }
}

TEST(AppFolders, OwnFoldersAreCreatedForTheOwnerOnly)
{
    for (const QString &folder : {AppFolders::applicationSupportDirectory(), AppFolders::cachesDirectory()}) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(folder.endsWith(QStringLiteral("/KoviRadurevava")));
        // The `struct` keyword is required because the function stat has the same name.
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        // The mask drops the file-type bits, leaving the permissions: 0700 is full access for the
        // owner and none for group or others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    EXPECT_TRUE(AppFolders::applicationSupportDirectory().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    EXPECT_TRUE(AppFolders::cachesDirectory().startsWith(qEnvironmentVariable("XDG_CACHE_HOME")));

    QTemporaryDir dir;
    const QString overridden = dir.filePath(QStringLiteral("support"));
    qputenv("KOVI_APP_SUPPORT", overridden.toUtf8());
    const QString folder = AppFolders::applicationSupportDirectory();
    // Unset before the checks, so later tests see the usual folder whatever the outcome here.
    qunsetenv("KOVI_APP_SUPPORT");
    // The override is taken as the complete path: no KoviRadurevava part is added to it.
    EXPECT_EQ(folder, overridden);
    EXPECT_TRUE(QFileInfo(overridden).isDir());
}

TEST(AppFolders, EnsureDirectoryIgnoresAFileInTheWay)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    // The temporary QFile closes at the end of the statement and leaves an empty plain file, under
    // which no folder can be made.
    QFile(file).open(QIODevice::WriteOnly);
    const QString below = file + QStringLiteral("/inner");
    // The requested path comes back even though nothing was created, so the return value is no
    // proof that the folder exists.
    EXPECT_EQ(AppFolders::ensureDirectory(below), below);
    EXPECT_FALSE(QFileInfo(below).exists());
    EXPECT_EQ(AppFolders::ensureDirectory(dir.filePath(QStringLiteral("a/b/c"))), dir.filePath(QStringLiteral("a/b/c")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
}

TEST(AppFolders, DownloadsRootIsKoviRadurevavaInsideTheBase)
{
    QTemporaryDir dir;
    EXPECT_EQ(AppFolders::downloadsRoot(dir.path()), dir.filePath(QStringLiteral("KoviRadurevava")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("KoviRadurevava"))).isDir());
    // Without an argument the base is the download folder from the environment.
    EXPECT_EQ(AppFolders::downloadsRoot(), defaultRoot());
    EXPECT_TRUE(QFileInfo(defaultRoot()).isDir());
}

TEST_F(DownloadFolderSetting, NoSettingOrAnEmptyOneMeansTheDefaultRoot)
{
    // The order matters: the first round needs the key absent, and the second leaves an empty text
    // stored until TearDown.
    for (const bool emptyText : {false, true}) {
        SCOPED_TRACE(emptyText);
        if (emptyText)
            store(QString());
        EXPECT_FALSE(AppFolders::configuredDownloadFolder());
        EXPECT_FALSE(AppFolders::missingConfiguredDownloadFolder());
        EXPECT_EQ(AppFolders::downloadDirectory(), defaultRoot());
    }
}

TEST_F(DownloadFolderSetting, AFolderThatIsGoneOrAPlainFileIsReportedMissing)
{
    const QString file = dir.filePath(QStringLiteral("not-a-folder"));
    QFile(file).open(QIODevice::WriteOnly);
    // One path exists but is a file, the other was never created. Both must come back as the
    // missing folder while downloads go to the default root.
    for (const QString &stored : {file, dir.filePath(QStringLiteral("removed"))}) {
        SCOPED_TRACE(stored.toStdString());
        store(stored);
        EXPECT_FALSE(AppFolders::configuredDownloadFolder());
        EXPECT_EQ(AppFolders::missingConfiguredDownloadFolder(), stored);
        EXPECT_EQ(AppFolders::downloadDirectory(), defaultRoot());
    }
}

// A relative path names a folder of whatever the process's working folder is
// (the speed test would write its large file there): it is no setting at all,
// even when the working folder holds a folder of that name.
TEST_F(DownloadFolderSetting, ARelativeOrBlankFolderTextIsNoSetting)
{
    // A destructor restores the working folder even when an ASSERT returns early, and it runs
    // before the fixture deletes `dir`.
    const struct WorkingFolderKept {
        QString path = QDir::currentPath();
        ~WorkingFolderKept() { QDir::setCurrent(path); }
    } working;
    // With these folders present, a bare existence check would accept the first three stored
    // texts, so the rejection must come from the path being relative.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("rel-dl/sub")));
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // "~/Downloads" counts as relative too, because Qt does not expand the tilde.
    for (const QString &stored : {QStringLiteral("rel-dl"), QStringLiteral("rel-dl/sub"), QStringLiteral("./rel-dl"),
                                  QStringLiteral("~/Downloads"), QStringLiteral("   ")}) {
        SCOPED_TRACE(stored.toStdString());
        store(stored);
        // The text is already refused at this level, so it is not reported as missing either,
        // unlike an absolute path that is gone.
        EXPECT_FALSE(AppFolders::storedDownloadFolder(UserDefaults::shared()));
        EXPECT_FALSE(AppFolders::configuredDownloadFolder());
        EXPECT_FALSE(AppFolders::missingConfiguredDownloadFolder());
        EXPECT_EQ(AppFolders::downloadDirectory(), defaultRoot());
    }
}

TEST_F(DownloadFolderSetting, AnExistingFolderIsUsedAsItIsAndMediaFoldersStayInTheDefaultRoot)
{
    store(dir.path());
    EXPECT_EQ(AppFolders::configuredDownloadFolder(), dir.path());
    EXPECT_FALSE(AppFolders::missingConfiguredDownloadFolder());
    EXPECT_EQ(AppFolders::downloadDirectory(), dir.path());
    // SetUp removed the default root, so finding it here would mean one of the lookups above had
    // created it.
    EXPECT_FALSE(QFileInfo::exists(defaultRoot())) << "nothing is created for a configured folder";
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // The media folders go under the default root even while another download folder is
    // configured, and that folder stays empty.
    AppFolders::ensureSocialFolders();
    EXPECT_TRUE(QFileInfo(defaultRoot() + QStringLiteral("/YouTube/MP3")).isDir());
    EXPECT_TRUE(QFileInfo(defaultRoot() + QStringLiteral("/YouTube/Video")).isDir());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(DownloadFolderSetting, AValueOfAnotherTypeCountsAsNoSetting)
{
    // A bool under this key acts like an absent key: it is neither used as a path nor reported as
    // a missing folder.
    UserDefaults::shared().setBool(SettingKeys::downloadFolder, true);
    EXPECT_FALSE(AppFolders::configuredDownloadFolder());
    EXPECT_FALSE(AppFolders::missingConfiguredDownloadFolder());
    EXPECT_EQ(AppFolders::downloadDirectory(), defaultRoot());
}
