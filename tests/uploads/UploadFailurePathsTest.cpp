// How a single-file upload ends when it goes wrong for good: what reaches the
// error reporter on the last attempt, a file that changes under its last attempt
// (its new copy trashed, or kept when the trash refuses), a file that cannot be
// read before an attempt, and one that vanishes or stops being a regular file
// right after its identity was taken.

#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/SettingKeys.h"
#include "uploads/UploadQueueFixture.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using namespace uploadtest;
using State = UploadTask::State;

namespace {

class UploadFailurePathsTest : public UploadQueueFixture
{
protected:
    void SetUp() override
    {
        UploadQueueFixture::SetUp();
        CrashReporter::shared().setRecording(true);
        CrashReporter::shared().clearRecorded();
        HandledErrorReporter::resetForTesting();
    }
    void TearDown() override
    {
        UploadQueueFixture::TearDown();
        CrashReporter::shared().clearRecorded();
        CrashReporter::shared().setRecording(false);
        HandledErrorReporter::resetForTesting();
    }
    static std::vector<CrashEvent> events() { return CrashReporter::shared().recordedEvents(); }
    static void appendTo(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
};

TEST_F(UploadFailurePathsTest, OnlyTheLastAttemptIsReportedWithSizeAttemptAndStatus)
{
    defaults->setInteger(SettingKeys::maxUploadRetries, 2);
    struct Case {
        const char *name;
        int status;
    };
    for (const Case &c : {Case{"recusado.txt", 400}, Case{"sumiu.txt", 404}}) {
        SCOPED_TRACE(c.name);
        CrashReporter::shared().clearRecorded();
        HandledErrorReporter::resetForTesting();
        history.clear();
        fakes::FakeDriveUploads::Fault refuse;
        refuse.target = fakes::FakeDriveUploads::Target::multipart;
        refuse.status = c.status;
        refuse.times = 2; // both attempts
        uploads.addFault(refuse);
        const QByteArray bytes = patternBytes(3000, c.status);
        const QUuid id = enqueue(writeFile(QString::fromLatin1(c.name), bytes));
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));

        EXPECT_EQ(task(id).status.state, State::failed);
        EXPECT_NE(task(id).status.failureMessage, UploadQueueHost::retryingText);
        const auto reported = events();
        ASSERT_EQ(reported.size(), 1u) << "attempt 1 of 2 is not reported";
        EXPECT_EQ(reported[0].extras.value(QStringLiteral("fileSize")).toLongLong(), bytes.size());
        EXPECT_EQ(reported[0].extras.value(QStringLiteral("attempt")).toLongLong(), 2);
        EXPECT_EQ(reported[0].extras.value(QStringLiteral("status")).toLongLong(), c.status);
        EXPECT_FALSE(store->find(id)) << "a final failure removes the record";
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history.front().status, EntryStatus::failed);
    }
}

// A file that cannot be read is tried again as announced, and its final failure
// carries no status (it never reached Drive) and a size of 0.
TEST_F(UploadFailurePathsTest, AnUnreadableFileIsTriedAgainAndFailsWithoutAStatus)
{
    defaults->setInteger(SettingKeys::maxUploadRetries, 3);
    const QString pipe = dir.filePath(QStringLiteral("fila"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QUuid id = enqueue(pipe);
    ASSERT_TRUE(waitUntil([&] { return ended(id) && task(id).status.failureMessage != UploadQueueHost::retryingText; },
                          20000));

    EXPECT_EQ(task(id).status, UploadTask::Status::failed(
                                   UploadError::make(UploadError::Case::localReadFailed).errorDescription()));
    const auto reported = events();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].extras.value(QStringLiteral("attempt")).toLongLong(), 3) << "every attempt was made";
    EXPECT_EQ(reported[0].extras.value(QStringLiteral("fileSize")).toLongLong(), 0);
    EXPECT_FALSE(reported[0].extras.contains(QStringLiteral("status")));
    EXPECT_EQ(uploads.multipartRequests() + uploads.sessionsOpened(), 0);
}

// The file changes while Drive stores its only attempt: the new copy is trashed
// and the task fails, ready to start from zero; when the trash refuses, the copy
// stays, the task points at it and its record goes. Neither is reported.
TEST_F(UploadFailurePathsTest, AFileChangedUnderItsLastAttemptFailsAndItsCopyIsTrashedOrShown)
{
    defaults->setInteger(SettingKeys::maxUploadRetries, 1);
    struct Case {
        const char *name;
        bool trashRefused;
    };
    int round = 0;
    for (const Case &c : {Case{"mudou.txt", false}, Case{"preso.txt", true}}) {
        SCOPED_TRACE(c.name);
        const std::string gate = "editar" + std::to_string(++round);
        fakes::FakeDriveUploads::Fault hold;
        hold.target = fakes::FakeDriveUploads::Target::multipart;
        hold.action = fakes::FakeDriveUploads::Action::hold;
        hold.gate = gate;
        uploads.addFault(hold);
        if (c.trashRefused) {
            fakes::FaultRule refuse;
            refuse.match.method = "PATCH";
            refuse.match.pathPrefix = "/drive/v3/files/";
            refuse.times = -1;
            refuse.action.status = 500;
            server.addFault(refuse);
        }
        const QString path = writeFile(QString::fromLatin1(c.name), patternBytes(2000, round));
        std::thread editor([&] {
            if (server.gate(gate).waitForWaiting(1, std::chrono::seconds(20)))
                appendTo(path, "x");
            server.gate(gate).open();
        });
        failed.clear();
        const QUuid id = enqueue(path);
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
        editor.join();

        const auto copies = uploads.files(c.name, "pasta");
        ASSERT_EQ(copies.size(), c.trashRefused ? 1u : 0u) << "live copies in Drive";
        const UploadTask &ended = task(id);
        EXPECT_EQ(ended.status.state, State::failed);
        EXPECT_EQ(failed.size(), 1);
        EXPECT_TRUE(history.empty());
        EXPECT_TRUE(events().empty()) << "a changed file is no error to report";
        if (c.trashRefused) {
            EXPECT_EQ(ended.status.failureMessage, UploadQueueHost::copyKeptText);
            EXPECT_EQ(ended.phaseMessage, UploadQueueHost::copyKeptText);
            EXPECT_EQ(ended.remoteLink, driveWebFileLink(QString::fromStdString(copies.front().id)));
            EXPECT_FALSE(store->find(id));
        } else {
            EXPECT_EQ(ended.status.failureMessage,
                      UploadError::make(UploadError::Case::localFileChanged).errorDescription());
            const auto record = store->find(id);
            ASSERT_TRUE(record) << "the record waits for a start from zero";
            EXPECT_EQ(record->bytesTransferred, 0);
            EXPECT_FALSE(record->resumeUploadURI);
            const auto identity = LocalFileIdentityReader::computeQuickFingerprint(path);
            ASSERT_TRUE(identity);
            ASSERT_TRUE(record->localFileIdentity);
            EXPECT_EQ(*record->localFileIdentity, identity.value()) << "the file's new identity";
        }
    }
}

// Right after the identity was taken the file vanishes or becomes something that
// is not a regular file: the attempt ends the run with the matching text.
TEST_F(UploadFailurePathsTest, AFileGoneOrNoLongerRegularAfterItsIdentityEndsTheRun)
{
    defaults->setInteger(SettingKeys::maxUploadRetries, 3);
    struct Case {
        const char *name;
        std::function<void(const QString &)> change;
        QString textStart;
    };
    const Case cases[] = {
        {"apagado.txt", [](const QString &path) { QFile::remove(path); }, QStringLiteral("Arquivo não encontrado: ")},
        {"trocado.txt",
         [](const QString &path) {
             QFile::remove(path);
             ::mkfifo(QFile::encodeName(path).constData(), 0600);
         },
         QStringLiteral("Arquivo inacessível")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        failed.clear();
        const QString path = writeFile(QString::fromLatin1(c.name), patternBytes(500));
        int requests = 0;
        tokens.onTokenRequest = [&] {
            if (++requests == 1)
                c.change(path);
        };
        const QUuid id = enqueue(path);
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
        tokens.onTokenRequest = nullptr;

        EXPECT_EQ(task(id).status.state, State::failed);
        EXPECT_TRUE(task(id).status.failureMessage.startsWith(c.textStart))
            << task(id).status.failureMessage.toStdString();
        if (c.textStart == QStringLiteral("Arquivo inacessível")) {
            EXPECT_EQ(task(id).status.failureMessage, c.textStart);
        } else {
            EXPECT_GT(task(id).status.failureMessage.size(), c.textStart.size()) << "the reason follows";
        }
        EXPECT_EQ(requests, 1) << "no further attempt";
        EXPECT_EQ(failed.size(), 1);
        EXPECT_TRUE(history.empty());
        EXPECT_EQ(uploads.multipartRequests() + uploads.sessionsOpened(), 0);
    }
}

}
