#include "SocialQueueFixture.h"
#include "social/ReplacementWorkingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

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
