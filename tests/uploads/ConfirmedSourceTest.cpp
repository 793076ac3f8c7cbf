// An upload the user confirmed in the window sends only the item confirmed,
// unchanged: the rule on its own, and the queue over the loopback Drive.
#include "uploads/UploadQueueFixture.h"
#include "uploads/protocol/ConfirmedSource.h"
#include "uploads/protocol/UploadFailureTexts.h"

#include <QDir>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace uploadtest;

namespace {

const QString changedText = UploadError::make(UploadError::Case::confirmedSourceChanged).errorDescription();

void put(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

void replaceByRename(const QString &path, const QString &with)
{
    ASSERT_EQ(std::rename(QFile::encodeName(with).constData(), QFile::encodeName(path).constData()), 0);
}

TEST(ConfirmedSource, OpensOnlyTheItemThatWasConfirmed)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("notas.txt"));
    const QString folder = dir.filePath(QStringLiteral("Fotos"));
    const QString other = dir.filePath(QStringLiteral("outro.txt"));
    const QString otherFolder = dir.filePath(QStringLiteral("Outras"));

    struct Case {
        const char *name;
        bool folder;
        std::function<void()> change;
        // The text of the failure; empty: it opens.
        QString failure;
    };
    const Case cases[] = {
        {"a file left as it was", false, [] {}, {}},
        {"a file replaced by a link to another", false,
         [&] {
             QFile::remove(file);
             ASSERT_TRUE(QFile::link(other, file));
         },
         changedText},
        {"a file replaced by another file", false,
         [&] {
             const QString fresh = dir.filePath(QStringLiteral("novo"));
             put(fresh, "x");
             replaceByRename(file, fresh);
         },
         changedText},
        {"a file written since", false, [&] { put(file, "agora maior"); }, changedText},
        {"a file whose time was changed", false,
         [&] {
             const timespec times[2] = {{1, 0}, {1, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
         },
         changedText},
        // Made after the first went, it may even get its number.
        {"a file replaced by a copy with the same bytes and time", false,
         [&] {
             struct stat before {};
             ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &before), 0);
             QFile::remove(file);
             put(file, "o que foi mostrado");
             const timespec times[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0);
         },
         changedText},
        {"a file replaced by a folder", false,
         [&] {
             QFile::remove(file);
             QDir().mkpath(file);
         },
         changedText},
        {"a file removed", false, [&] { QFile::remove(file); }, QStringLiteral("O arquivo não existe mais.")},
        // A folder's own size and time follow what is inside it: only its place counts.
        {"a folder that got one more file", true, [&] { put(folder + QStringLiteral("/b.jpg"), "b"); }, {}},
        {"a folder replaced by a link to another", true,
         [&] {
             QDir(folder).removeRecursively();
             ASSERT_TRUE(QFile::link(otherFolder, folder));
         },
         changedText},
        {"a folder replaced by another folder", true,
         [&] {
             QDir(folder).removeRecursively();
             QDir().mkpath(otherFolder + QStringLiteral("-copia"));
             replaceByRename(folder, otherFolder + QStringLiteral("-copia"));
         },
         changedText},
        {"a folder replaced by a file", true,
         [&] {
             QDir(folder).removeRecursively();
             put(folder, "x");
         },
         changedText},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        QDir(file).removeRecursively();
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        put(file, "o que foi mostrado");
        put(other, "outro");
        QDir().mkpath(folder);
        put(folder + QStringLiteral("/a.jpg"), "a");
        QDir().mkpath(otherFolder);

        const std::optional<ConfirmedSource> confirmed = ConfirmedSource::of(c.folder ? folder : file);
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(confirmed->isFolder, c.folder);
        c.change();
        const UploadOutcome<RegularFile::Descriptor> opened = confirmed->open();
        if (c.failure.isEmpty()) {
            EXPECT_TRUE(opened.ok()) << opened.failure().localizedDescription().toStdString();
        } else {
            ASSERT_FALSE(opened.ok());
            EXPECT_EQ(UploadFailureTexts::userMessageForNetworkError(opened.failure()), c.failure);
        }
    }

    // What is neither a regular file nor a folder is never confirmed.
    const QString link = dir.filePath(QStringLiteral("atalho"));
    ASSERT_TRUE(QFile::link(other, link));
    const QString fifo = dir.filePath(QStringLiteral("fila"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString &path : {link, fifo, dir.filePath(QStringLiteral("nada"))})
        EXPECT_FALSE(ConfirmedSource::of(path)) << path.toStdString();
}

class ConfirmedUploadTest : public UploadQueueFixture {
};

TEST_F(ConfirmedUploadTest, AnItemChangedAfterItWasConfirmedFailsWithItsTextAndNothingReachesDrive)
{
    struct Case {
        const char *name;
        const char *itemName;
        bool folder;
        std::function<void(const QString &path)> change;
        bool changed;
    };
    const Case cases[] = {
        {"a file replaced by a link", "trocado.txt", false,
         [&](const QString &path) {
             QFile::remove(path);
             ASSERT_TRUE(QFile::link(writeFile(QStringLiteral("outro.txt"), "outro"), path));
         },
         true},
        {"a folder replaced by another folder", "Fotos trocadas", true,
         [&](const QString &path) {
             QDir(path).removeRecursively();
             const QString other = dir.filePath(QStringLiteral("Outra pasta"));
             QDir().mkpath(other);
             writeFile(QStringLiteral("Outra pasta/c.jpg"), "c");
             replaceByRename(path, other);
         },
         true},
        {"a folder left as it was", "Fotos", true, [](const QString &) {}, false},
        {"a file left as it was", "mantido.txt", false, [](const QString &) {}, false},
    };
    // Queued at once, or kept in its record while the program was not running
    // and taken up at the next launch: the check holds either way.
    for (const bool afterRestart : {false, true})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (afterRestart ? ", after a restart" : ""));
        const QString itemName = (afterRestart ? QStringLiteral("reaberto ") : QString()) + QString::fromUtf8(c.itemName);
        const QString path = dir.filePath(itemName);
        if (c.folder) {
            QDir().mkpath(path);
            writeFile(itemName + QStringLiteral("/a.jpg"), "a");
        } else {
            writeFile(itemName, "o que foi mostrado");
        }
        const std::optional<ConfirmedSource> confirmed = ConfirmedSource::of(path);
        ASSERT_TRUE(confirmed);

        QUuid id;
        if (afterRestart) {
            PendingTransfer record;
            record.id = QUuid::createUuid();
            record.type = PendingTransfer::TransferType::upload;
            record.fileName = itemName;
            record.localPath = path;
            record.driveFolderID = QStringLiteral("pasta");
            record.isFolderUpload = c.folder ? std::optional<bool>(true) : std::nullopt;
            record.confirmedSource = *confirmed;
            record.accountEmail = kAccount;
            record.startedAt = QDateTime::currentDateTimeUtc();
            record.status = PendingTransfer::PendingStatus::interrupted;
            store->upsert(record);
            store->flushSynchronously();
            c.change(path);
            relaunch();
            const std::optional<PendingTransfer> kept = store->find(record.id);
            ASSERT_TRUE(kept);
            ASSERT_TRUE(manager().restorePending(*kept));
            id = record.id;
        } else {
            c.change(path);
            ASSERT_TRUE(manager().enqueueConfirmed({*confirmed}, QStringLiteral("pasta")));
            id = manager().tasks().back().id;
        }
        EXPECT_EQ(task(id).isFolderUpload, c.folder);
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 30000));
        const std::string name = itemName.toStdString();
        int inDrive = 0;
        for (const fakes::FakeDriveItem &item : drive.items())
            inDrive += item.name == name ? 1 : 0;
        if (c.changed) {
            EXPECT_EQ(task(id).status.state, UploadTask::State::failed);
            EXPECT_EQ(task(id).status.failureMessage, changedText);
            EXPECT_EQ(inDrive, 0) << "nothing reached Drive";
            EXPECT_FALSE(store->find(id)) << "nothing is taken up again at the next launch";
        } else {
            EXPECT_EQ(task(id).status.state, UploadTask::State::done) << task(id).status.failureMessage.toStdString();
            EXPECT_EQ(inDrive, 1);
        }
    }
}

}
