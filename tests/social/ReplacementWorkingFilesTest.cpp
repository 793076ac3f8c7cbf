#include "SocialQueueFixture.h"
#include "social/ReplacementWorkingFiles.h"
#include "social/SocialWorkingFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace kovi::test;
using Case = SocialDownloadStatus::Case;

namespace {

void writeOneByte(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
}

QString lower(const QUuid &id) { return id.toString(QUuid::WithoutBraces); }

}

// Only the interrupted run's own working files go; everything else beside them stays.
TEST(ReplacementWorkingFiles, RemovesExactlyTheRunsOwnRegularFiles)
{
    QTemporaryDir root;
    QDir folder(root.filePath(QStringLiteral("Downloads")));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    const QUuid run = QUuid::createUuid();
    const QUuid otherRun = QUuid::createUuid();
    const QString stem = QStringLiteral(".kovi-incoming-") + lower(run);
    ASSERT_EQ(replacementWorkingStem(run), stem);
    ASSERT_EQ(replacementWorkingName(run, QStringLiteral("clip.mp4")), stem + QStringLiteral(".mp4"));

    const QString outside = root.filePath(QStringLiteral("outside.mp4"));
    writeOneByte(outside);

    struct Entry {
        QString name;
        enum Kind { file, link, directory } kind;
        bool removed;
    };
    const QList<Entry> cases{
        {stem + QStringLiteral(".mp4"), Entry::file, true},
        {stem + QStringLiteral(".mp4.part"), Entry::file, true},
        {stem + QStringLiteral(".mp4.ytdl"), Entry::file, true},
        {stem + QStringLiteral(".f137.mp4.part-Frag3"), Entry::file, true},
        {stem + QStringLiteral(".temp.mp4"), Entry::file, true},
        {stem, Entry::file, true},
        {QStringLiteral(".kovi-incoming-") + lower(otherRun) + QStringLiteral(".mp4"), Entry::file, false},
        {QStringLiteral(".kovi-incoming-") + lower(otherRun) + QStringLiteral(".mp4.part"), Entry::file, false},
        // The Drive engine's working file (upper-case id) and a bare prefix.
        {QStringLiteral(".kovi-incoming-") + lower(otherRun).toUpper(), Entry::file, false},
        {QStringLiteral(".kovi-incoming-"), Entry::file, false},
        {QStringLiteral("clip.mp4"), Entry::file, false},
        {QStringLiteral("clip.mp4.part"), Entry::file, false},
        {stem + QStringLiteral(".link.mp4"), Entry::link, false},
        {stem + QStringLiteral(".d"), Entry::directory, false},
    };
    for (const Entry &each : cases) {
        const QString path = folder.filePath(each.name);
        if (each.kind == Entry::file)
            writeOneByte(path);
        else if (each.kind == Entry::link)
            ASSERT_TRUE(QFile::link(outside, path));
        else
            ASSERT_TRUE(folder.mkdir(each.name));
    }
    const QString inner = folder.filePath(stem + QStringLiteral(".d/") + stem + QStringLiteral(".mp4"));
    writeOneByte(inner);

    removeReplacementWorkingFiles(folder.path(), run);

    for (const Entry &each : cases) {
        const QFileInfo info(folder.filePath(each.name));
        EXPECT_EQ(!info.exists() && !info.isSymLink(), each.removed) << each.name.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(inner)) << "nothing below the folder is entered";
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link's target is never touched";

    // A missing folder, a null id and an empty folder name do nothing.
    removeReplacementWorkingFiles(root.filePath(QStringLiteral("gone")), run);
    removeReplacementWorkingFiles(folder.path(), QUuid());
    removeReplacementWorkingFiles(QString(), run);
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("clip.mp4"))));
}

class ReplacementRestoreTest : public SocialQueueFixture {
};

// A "Substituir" run cut off by a crash: its run id is on disk before yt-dlp
// starts, and the relaunch removes its hidden files, nothing else.
TEST_F(ReplacementRestoreTest, ARelaunchRemovesTheCutOffRunsHiddenFilesOnly)
{
    const QDir dir(folder());
    const QString existing = dir.filePath(QStringLiteral("clip_abc.mp4"));
    writeFile(existing, "old");
    defaults->setString(QStringLiteral("kovi.conflictResolution.default"), QStringLiteral("replace"));
    const QUuid id = add(QStringLiteral("https://example.org/replace"));
    ASSERT_TRUE(settle([&] { return engine->waiting(id) != nullptr; }));
    const QString hidden = *engine->waiting(id)->item.customOutputName;
    ASSERT_TRUE(manager->item(id)->replacementRunID);
    ASSERT_EQ(hidden, replacementWorkingName(*manager->item(id)->replacementRunID, QStringLiteral("clip_abc.mp4")));

    // What a crash leaves: no later write of the list.
    const nlohmann::json saved = nlohmann::json::parse(contents(listFile()).toStdString());
    ASSERT_EQ(saved.size(), 1U);
    ASSERT_TRUE(saved.at(0).contains("replacementRunID")) << saved.dump();
    EXPECT_EQ(QUuid::fromString(QString::fromStdString(saved.at(0).at("replacementRunID").get<std::string>())),
              *manager->item(id)->replacementRunID);

    writeFile(dir.filePath(hidden), "partial");
    writeFile(dir.filePath(hidden + QStringLiteral(".part")), "partial");
    writeFile(dir.filePath(hidden + QStringLiteral(".ytdl")), "{}");
    const QString strangers = QStringLiteral(".kovi-incoming-") + lower(QUuid::createUuid()) + QStringLiteral(".mp4");
    writeFile(dir.filePath(strangers), "someone else's");

    launch();
    EXPECT_EQ(statusOf(id), Case::failed);
    EXPECT_EQ(messageOf(id), SocialDownloadManager::interruptedMessage);
    ASSERT_TRUE(settle([&] { return !QFileInfo::exists(dir.filePath(hidden + QStringLiteral(".part"))); }));
    ASSERT_TRUE(settle([&] { return !QFileInfo::exists(dir.filePath(hidden + QStringLiteral(".ytdl"))); }));
    ASSERT_TRUE(settle([&] { return !QFileInfo::exists(dir.filePath(hidden)); }));
    EXPECT_EQ(contents(existing), QByteArray("old"));
    EXPECT_EQ(contents(dir.filePath(strangers)), QByteArray("someone else's"));
}

namespace {

QString workingFolder(const QString &destination, const QUuid &id)
{
    return QDir(destination).filePath(SocialWorkingFolders::nameFor(id));
}

// What a killed run leaves: its working folder with a partial file, a fragment
// folder and a link to a file outside.
void leaveDeadRun(const QString &working, const QString &outside)
{
    ASSERT_TRUE(QDir().mkpath(working + QStringLiteral("/frags")));
    writeOneByte(working + QStringLiteral("/clip.mp4.part"));
    writeOneByte(working + QStringLiteral("/frags/Frag1"));
    ASSERT_TRUE(QFile::link(outside, working + QStringLiteral("/link")));
}

}

// A kill leaves the hidden working folder behind; the next launch takes away
// those of every run that is not alive, in the items' folders and the download
// folders, and nothing else: a live run's (a lock holds it), a link and another
// user's stay, and no link is followed.
TEST_F(ReplacementRestoreTest, ARelaunchRemovesTheWorkingFoldersOfRunsThatAreNotRunning)
{
    const QString elsewhere = root.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    otherDownloadFolders = {elsewhere};
    const QString outsideFolder = root.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outsideFolder));
    const QString outside = outsideFolder + QStringLiteral("/keep.mp4");
    writeOneByte(outside);

    // An item in the list whose run was killed, and a run of an item the list no
    // longer has (cleared, or media_download's) in a download folder.
    const QUuid listed = add(QStringLiteral("https://example.org/killed"));
    ASSERT_TRUE(settle([&] { return engine->waiting(listed) != nullptr; }));
    const QString listedRun = workingFolder(folder(), listed);
    leaveDeadRun(listedRun, outside);
    const QString clearedRun = workingFolder(elsewhere, QUuid::createUuid());
    leaveDeadRun(clearedRun, outside);
    // A run alive in another program at this moment.
    const QString liveRun = workingFolder(folder(), QUuid::createUuid());
    ASSERT_TRUE(QDir().mkpath(liveRun));
    writeOneByte(liveRun + QStringLiteral("/clip.mp4.part"));
    const int liveLock = ::open(QFile::encodeName(liveRun).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(liveLock, 0);
    ASSERT_EQ(::flock(liveLock, LOCK_EX | LOCK_NB), 0);
    // A link under a working folder's name, and names that are not working folders.
    const QString linkRun = workingFolder(folder(), QUuid::createUuid());
    ASSERT_TRUE(QFile::link(outsideFolder, linkRun));
    const QString notOurs = QDir(folder()).filePath(QStringLiteral(".kovi-rascunho.partial"));
    ASSERT_TRUE(QDir().mkpath(notOurs));
    QString otherUsersRun;
    if (::geteuid() == 0) {
        otherUsersRun = workingFolder(folder(), QUuid::createUuid());
        ASSERT_TRUE(QDir().mkpath(otherUsersRun));
        ASSERT_EQ(::chown(QFile::encodeName(otherUsersRun).constData(), 4321, 4321), 0);
    }

    launch();
    EXPECT_TRUE(settle([&] { return !QFileInfo::exists(listedRun) && !QFileInfo::exists(clearedRun); }))
        << "a dead run's working folder is left";
    EXPECT_TRUE(QFileInfo::exists(liveRun + QStringLiteral("/clip.mp4.part"))) << "a live run lost its files";
    EXPECT_TRUE(QFileInfo(linkRun).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside)) << "a link was followed";
    EXPECT_TRUE(QFileInfo::exists(notOurs));
    if (!otherUsersRun.isEmpty()) {
        EXPECT_TRUE(QFileInfo::exists(otherUsersRun));
    }
    ::close(liveLock);
}

// The run's side: a claim takes over and empties a dead run's folder of the same
// item, waits out nobody but a sweep, and removes its folder when it ends.
TEST(SocialWorkingFolders, AClaimTakesOverADeadRunsFolderAndRemovesItsOwn)
{
    QTemporaryDir root;
    const QString destination = root.filePath(QStringLiteral("Vídeos"));
    const QString outside = root.filePath(QStringLiteral("keep.mp4"));
    writeOneByte(outside);
    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(SocialWorkingFolders::isWorkingFolderName(SocialWorkingFolders::nameFor(id)));
    EXPECT_FALSE(SocialWorkingFolders::isWorkingFolderName(QStringLiteral(".kovi-incoming-") + lower(id)));
    leaveDeadRun(workingFolder(destination, id), outside);

    std::optional<SocialWorkingFolders::Claim> claim =
        SocialWorkingFolders::Claim::take(destination, id, std::stop_token());
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->path(), workingFolder(destination, id));
    EXPECT_TRUE(QDir(claim->path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_EQ(QFile::permissions(claim->path()).toInt() & 0x0077, 0) << "the folder is private";
    // A second run of the same item while this one lives: refused, with a reason.
    std::stop_source stopped;
    stopped.request_stop();
    QString error;
    EXPECT_FALSE(SocialWorkingFolders::Claim::take(destination, id, stopped.get_token(), &error));
    EXPECT_EQ(error, QStringLiteral("Este item já está sendo baixado por outro processo. Aguarde o fim dele e tente "
                                    "de novo."));
    // The sweep leaves a held folder alone.
    SocialWorkingFolders::removeUnheldIn({destination});
    EXPECT_TRUE(QFileInfo::exists(claim->path()));
    claim.reset();
    EXPECT_FALSE(QFileInfo::exists(workingFolder(destination, id)));
    EXPECT_TRUE(QFileInfo::exists(outside));

    // A link at the working folder's name is never written through.
    const QUuid linked = QUuid::createUuid();
    ASSERT_TRUE(QFile::link(root.path(), workingFolder(destination, linked)));
    EXPECT_FALSE(SocialWorkingFolders::Claim::take(destination, linked, std::stop_token(), &error));
    EXPECT_EQ(error, QStringLiteral("Não foi possível criar a pasta de destino. Verifique a pasta escolhida e tente "
                                    "novamente."));
    EXPECT_TRUE(QFileInfo::exists(outside));
}
