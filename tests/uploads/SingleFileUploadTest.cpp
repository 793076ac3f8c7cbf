// The upload of single files through the whole queue: enqueue, the runner with
// its attempts, the same-name question, the free-space check, the end of an upload,
// a retry after a lost final reply, the bytes counted and stored, and the wait for
// the network, against the loopback Drive with its upload endpoints. Records go to
// a real pending-transfer file; waits between attempts pass at once.

#include "accounts/AccessTokenProvider.h"
#include "conflicts/ConflictChecker.h"
#include "conflicts/ConflictCoordinator.h"
#include "foundation/SettingKeys.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "platform/http/ConnectivityGate.h"
#include "support/EventLoopWait.h"
#include "support/ManualSleeper.h"
#include "uploads/manager/SameNameFiles.h"
#include "uploads/manager/UploadQueue.h"
#include "uploads/protocol/UploadHttpSessions.h"
#include "uploads/UploadQueueFixture.h"

#include <gtest/gtest.h>

using kovi::test::ManualSleeper;
using kovi::test::waitUntil;
using State = UploadTask::State;
using namespace uploadtest;

namespace {

// The queue tests work from the outside: they write a local file, enqueue it, wait until
// ended(id), then look at the task, its record in the store, and what the loopback Drive holds or
// has counted. Faults, tokens and quotas are set before the request they are meant for can go out.
// Counters, faults and settings live in the fixture and carry over between the rounds of a loop,
// so looped cases compare counts with a value taken beforehand and undo what they set. The tests
// at the end need no queue and check the rules for quota margin, retries and numbered names
// directly.
class SingleFileUploadTest : public UploadQueueFixture
{
};

// The limit itself belongs to the single request: a file of exactly multipartLimit bytes opens no
// session, and one byte more opens one. Both counters are checked for each file, so a file sent
// both ways would fail too.
TEST_F(SingleFileUploadTest, AFileUpToFiveMiBGoesInOneRequestALargerOneThroughASession)
{
    struct Case {
        const char *name;
        qint64 size;
        bool multipart;
    };
    const std::vector<Case> cases = {
        {"pequeno.txt", 1000, true},
        {"limite.bin", DriveUploadProtocol::multipartLimit, true},
        {"grande.bin", DriveUploadProtocol::multipartLimit + 1, false},
    };
    for (const Case &c : cases) {
        // The counters run on through the loop, so each round measures only its own growth.
        const int sessionsBefore = uploads.sessionsOpened();
        const int multipartBefore = uploads.multipartRequests();
        // The size doubles as the seed, which gives each round its own contents.
        const QByteArray bytes = patternBytes(c.size, static_cast<quint32>(c.size));
        const QUuid id = enqueue(writeFile(QString::fromLatin1(c.name), bytes));
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000)) << c.name;

        const UploadTask &done = task(id);
        EXPECT_EQ(done.status.state, State::done) << c.name << " " << done.status.failureMessage.toStdString();
        EXPECT_EQ(done.progress, 1.0);
        ASSERT_TRUE(done.remoteFileID);
        EXPECT_EQ(driveBytes(c.name), bytes.toStdString()) << c.name;
        EXPECT_EQ(uploads.multipartRequests() - multipartBefore, c.multipart ? 1 : 0) << c.name;
        EXPECT_EQ(uploads.sessionsOpened() - sessionsBefore, c.multipart ? 0 : 1) << c.name;
        EXPECT_FALSE(store->find(id)) << "the record goes with a finished upload";
        // back() on an empty history would be undefined, so the emptiness check must stop the test
        // first.
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(history.back().status, EntryStatus::completed);
        EXPECT_EQ(history.back().accountEmail, kAccount);
    }
    // One completion and one list reload per file, over the three rounds together.
    EXPECT_EQ(completed.size(), 3);
    EXPECT_TRUE(failed.isEmpty()) << failed.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(reloads, 3);
}

// The same-name question: each answer, with what Drive holds afterwards.
TEST_F(SingleFileUploadTest, EachAnswerToAFileOfTheSameNameEndsAsTheUserChose)
{
    struct Case {
        ConflictResolution answer;
        State state;
        const char *uploadedAs; // empty: nothing uploaded
        bool originalTrashed;
    };
    // Renaming must pass over numbers already in use: with relatorio.pdf and relatorio (2).pdf in
    // the folder, the first free name is relatorio (3).pdf. Replacing keeps the plain name and
    // trashes the old file; ignoring touches neither.
    const std::vector<Case> cases = {
        {ConflictResolution::rename, State::done, "relatorio (3).pdf", false},
        {ConflictResolution::replace, State::done, "relatorio.pdf", true},
        {ConflictResolution::ignore, State::skipped, "", false},
    };
    int round = 0;
    for (const Case &c : cases) {
        ++round;
        // Each answer meets its own folder holding relatorio.pdf and relatorio (2).pdf.
        const std::string folder = "caso" + std::to_string(round);
        drive.addFolder(folder, folder, "root");
        const std::string original = "orig" + std::to_string(round);
        drive.addFile(original, "relatorio.pdf", folder, fakes::bytesOf("versão antiga"));
        drive.addFile("dois" + std::to_string(round), "relatorio (2).pdf", folder, fakes::bytesOf("outra"));
        QDir(dir.path()).mkpath(QString::fromStdString(folder));
        const QByteArray bytes = patternBytes(3000, round);
        const QUuid id = enqueue(writeFile(QString::fromStdString(folder + "/relatorio.pdf"), bytes),
                                 QString::fromStdString(folder));
        // An answer is given only once the coordinator can take one; the question comes up some
        // time after enqueue returns.
        ASSERT_TRUE(waitUntil([&] { return conflicts->canAnswer(); })) << round;
        answerQuestion(id, c.answer);
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000))
            << round << " " << task(id).phaseMessage.toStdString() << " " << int(task(id).status.state);

        const UploadTask &settled = task(id);
        EXPECT_EQ(settled.status.state, c.state) << round << " " << settled.status.failureMessage.toStdString();
        // The original is looked up by id, because after a replace two items carry the same name.
        const auto originalItem = drive.item(original);
        ASSERT_TRUE(originalItem);
        EXPECT_EQ(originalItem->trashed, c.originalTrashed) << round;
        if (std::string(c.uploadedAs).empty()) {
            EXPECT_EQ(settled.phaseMessage, QStringLiteral("Ignorado"));
            EXPECT_FALSE(store->find(id));
            EXPECT_FALSE(settled.remoteFileID);
            // The count of one is the original alone; a skipped upload adds nothing beside it.
            EXPECT_EQ(uploads.countFiles("relatorio.pdf", folder), 1);
        } else {
            ASSERT_TRUE(settled.remoteFileID);
            const auto created = drive.item(settled.remoteFileID->toStdString());
            ASSERT_TRUE(created);
            EXPECT_EQ(created->name, c.uploadedAs);
            EXPECT_EQ(created->content->readAll(), bytes.toStdString());
            // The task remembers the file it has to trash only until that is done, so a finished
            // replace must leave this empty.
            EXPECT_FALSE(settled.pendingReplacementFileID);
            // For a replace this holds only because the trashed original is left out of the count;
            // two live files called relatorio.pdf would give 2.
            EXPECT_EQ(uploads.countFiles(c.uploadedAs, folder), 1);
        }
    }
    EXPECT_TRUE(failed.isEmpty()) << failed.join(QLatin1Char('\n')).toStdString();
}

// A cancel also ends the pending question, and must not pass for the answer "ignore", which ends
// in State::skipped with its own message.
TEST_F(SingleFileUploadTest, ACancelWhileTheQuestionWaitsIsACancelNotASkip)
{
    addDriveFile("orig", "nota.txt", "antiga");
    const QUuid id = enqueue(writeFile(QStringLiteral("nota.txt"), "nova"));
    ASSERT_TRUE(waitUntil([&] { return conflicts->canAnswer(); }));
    manager().cancel(id);
    ASSERT_TRUE(waitUntil([&] { return ended(id); }));

    EXPECT_EQ(task(id).status.state, State::cancelled);
    // "Ignorado" is the text a skipped file shows, so seeing it here would mean the cancel had
    // been taken for an answer.
    EXPECT_NE(task(id).phaseMessage, QStringLiteral("Ignorado"));
    EXPECT_EQ(uploads.countFiles("nota.txt", "pasta"), 1);
    // The small file would have gone out as one multipart request, so zero shows that the cancel
    // came before any upload.
    EXPECT_EQ(uploads.multipartRequests(), 0);
}

// Neither new name exists on Drive when the two answers are given, so a look at the folder alone
// could hand foto (2).jpg to both. The second upload must also respect the name the first one has
// taken.
TEST_F(SingleFileUploadTest, TwoUploadsRenamedIntoOneFolderNeverTakeTheSameName)
{
    addDriveFile("orig", "foto.jpg", "antiga");
    const QByteArray first = patternBytes(2000, 1);
    const QByteArray second = patternBytes(2000, 2);
    // Two local folders are needed because both sources are called foto.jpg; on Drive they meet in
    // the same folder.
    QDir(dir.path()).mkpath(QStringLiteral("um"));
    QDir(dir.path()).mkpath(QStringLiteral("dois"));
    const QUuid a = enqueue(writeFile(QStringLiteral("um/foto.jpg"), first));
    const QUuid b = enqueue(writeFile(QStringLiteral("dois/foto.jpg"), second));
    // Both wait for an answer at once; both are told to rename.
    ASSERT_TRUE(waitUntil([&] { return conflicts->canAnswer() && conflicts->waitingCount() == 1; }));
    // One shown, one waiting behind it: both answered, then the sheet goes.
    conflicts->resolveConflict(a, ConflictResolution::rename);
    // b is answered although its question is still behind a's, so the coordinator has to keep
    // answers by task and not by what is on show.
    conflicts->resolveConflict(b, ConflictResolution::rename);
    conflicts->deliverPendingResolution();
    ASSERT_TRUE(waitUntil([&] { return ended(a) && ended(b); }, 20000));

    ASSERT_EQ(task(a).status.state, State::done);
    ASSERT_EQ(task(b).status.state, State::done);
    EXPECT_NE(task(a).resolvedRemoteName, task(b).resolvedRemoteName);
    // Which upload gets (2) and which gets (3) is left open; only the set of names is fixed, with
    // the original foto.jpg still in place.
    EXPECT_EQ(uploads.countFiles("foto (2).jpg", "pasta"), 1);
    EXPECT_EQ(uploads.countFiles("foto (3).jpg", "pasta"), 1);
    EXPECT_EQ(uploads.countFiles("foto.jpg", "pasta"), 1);
}

// Neither failure would be cured by waiting, so the run ends at once instead of using up its
// attempts.
TEST_F(SingleFileUploadTest, AFullDriveOrAMissingTokenEndsTheRunAfterOneAttempt)
{
    // The cached quota says no; the quota fetched again says no as well.
    storage = DriveStorageInfo{1990, 2000};
    // The cached figures leave 2000 - 1990 = 10 bytes and the fresh ones 5, both too few for a
    // file of 100 bytes.
    storageAfterRefresh = DriveStorageInfo{1995, 2000};
    const QUuid full = enqueue(writeFile(QStringLiteral("cheio.bin"), patternBytes(100)));
    ASSERT_TRUE(waitUntil([&] { return ended(full); }));
    EXPECT_EQ(task(full).status, UploadTask::Status::failed(SingleFileUploadRunner::driveFullText));
    // A cached quota that says no is checked against a fresh one before the upload is refused; one
    // refresh also shows that no second attempt was made.
    EXPECT_EQ(quotaRefreshes, 1);
    EXPECT_TRUE(store->find(full)) << "a terminal failure of an attempt keeps the record";

    // The full quota is taken away so that the second file can fail only for want of a token.
    storage.reset();
    tokens.noToken = true;
    const QUuid noToken = enqueue(writeFile(QStringLiteral("sem-token.bin"), patternBytes(100)));
    ASSERT_TRUE(waitUntil([&] { return ended(noToken); }));
    EXPECT_EQ(task(noToken).status, UploadTask::Status::failed(QStringLiteral("Sessão expirada")));

    EXPECT_EQ(failed.size(), 2);
    // Failed uploads are announced through failed but leave no entry in the history.
    EXPECT_TRUE(history.empty());
    // Both files are stopped before any upload request, small or large, reaches Drive.
    EXPECT_EQ(uploads.multipartRequests() + uploads.sessionsOpened(), 0);
}

// An out-of-date quota must not refuse a file that fits. The cached 10 bytes are too few for 5000,
// but the fresh figure leaves 1,000,000, of which a margin of one percent keeps back 10,000.
TEST_F(SingleFileUploadTest, ARefreshedQuotaWithRoomLetsTheUploadGoOn)
{
    storage = DriveStorageInfo{1990, 2000};
    storageAfterRefresh = DriveStorageInfo{0, 1'000'000};
    const QUuid id = enqueue(writeFile(QStringLiteral("cabe.bin"), patternBytes(5000)));
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
    EXPECT_EQ(task(id).status.state, State::done);
    EXPECT_EQ(quotaRefreshes, 1);
}

TEST_F(SingleFileUploadTest, ALargeFileWhoseLastReplyWasLostIsFinishedThroughItsSessionNotSentAgain)
{
    using fakes::FakeDriveUploads;
    const QByteArray bytes = patternBytes(6 * kMiB + 123, 9);
    // Drive stores the last chunk and makes the file, but the client sees only a broken connection
    // and cannot tell this from a chunk that was lost.
    uploads.addFault({FakeDriveUploads::Target::lastChunk, FakeDriveUploads::Action::dropReplyAfterStoring});
    const QUuid id = enqueue(writeFile(QStringLiteral("video.mp4"), bytes));
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));

    EXPECT_EQ(task(id).status.state, State::done) << task(id).status.failureMessage.toStdString();
    EXPECT_EQ(driveBytes("video.mp4"), bytes.toStdString());
    // A second session would mean the upload had started over, which would leave two copies on
    // Drive.
    EXPECT_EQ(uploads.sessionsOpened(), 1);
    EXPECT_EQ(uploads.bytesReceived(), bytes.size()) << "no byte was sent twice";
    EXPECT_FALSE(store->find(id));
}

// The last attempt of a file ends without Drive's final reply, though Drive made
// the file. A retry asks the session (or sends the id) that the failed run used and
// ends with that one copy; an original the user chose to replace goes to the trash.
// Also when the last attempt failed for want of a token after the reply was lost.
TEST_F(SingleFileUploadTest, ARetryAfterALostFinalReplyFinishesTheCopyDriveAlreadyHas)
{
    using fakes::FakeDriveUploads;
    struct Case {
        const char *name;
        qint64 size;
        FakeDriveUploads::Fault fault;
        // A small file has no session to ask, so a lost reply is cleared up by reading the file
        // back. Making those reads fail keeps the first run from finding its own copy and
        // finishing.
        bool readBackFails;
        bool replacesOriginal;
        bool lastAttemptWithoutToken; // two attempts: the reply lost, then no token
    };
    const Case cases[] = {
        {"video.mp4", 6 * kMiB + 1, {FakeDriveUploads::Target::lastChunk, FakeDriveUploads::Action::dropReplyAfterStoring},
         false, false, false},
        {"nota.txt", 3000, {FakeDriveUploads::Target::multipart, FakeDriveUploads::Action::dropReplyAfterStoring},
         true, false, false},
        {"substitui.mp4", 6 * kMiB + 3,
         {FakeDriveUploads::Target::lastChunk, FakeDriveUploads::Action::dropReplyAfterStoring}, false, true, false},
        {"sem-token.mp4", 6 * kMiB + 7,
         {FakeDriveUploads::Target::lastChunk, FakeDriveUploads::Action::dropReplyAfterStoring}, false, false, true},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        // With the default of three attempts the run would recover by itself. One attempt makes
        // the lost reply final; the token case needs a second attempt to fail in.
        defaults->setInteger(SettingKeys::maxUploadRetries, c.lastAttemptWithoutToken ? 2 : 1);
        const std::string original = "original" + std::to_string(round);
        if (c.replacesOriginal)
            addDriveFile(original, c.name, "versão antiga");
        uploads.addFault(c.fault);
        if (c.readBackFails)
            failReadBacks(server);
        int tokenRequests = 0;
        if (c.lastAttemptWithoutToken) {
            // The first attempt gets its token and loses the reply; the second request switches
            // the tokens off, so the run ends on a different failure from the one that left the
            // copy behind.
            tokens.onTokenRequest = [&] {
                if (++tokenRequests == 2)
                    tokens.noToken = true;
            };
        }
        const QByteArray bytes = patternBytes(c.size, static_cast<quint32>(round));
        const int sessionsBefore = uploads.sessionsOpened();
        const QUuid id = enqueue(writeFile(QString::fromLatin1(c.name), bytes));
        if (c.replacesOriginal) {
            ASSERT_TRUE(waitUntil([&] { return conflicts->canAnswer(); }));
            answerQuestion(id, ConflictResolution::replace);
        }
        ASSERT_TRUE(waitUntil([&] { return ended(id); }, 30000));
        ASSERT_EQ(task(id).status.state, State::failed);
        // In the replace case the original still counts beside the new copy, because it is not
        // trashed until the upload is known to have succeeded.
        EXPECT_EQ(uploads.countFiles(c.name, "pasta"), c.replacesOriginal ? 2 : 1) << "Drive made the file";
        // The retry must meet a working server and a valid token, or it would fail for the same
        // reason as the first run.
        uploads.clearFaults();
        server.clearFaults();
        // The callback refers to tokenRequests, which lives only for this round, so it has to go
        // before the round ends.
        tokens.onTokenRequest = nullptr;
        tokens.noToken = false;

        manager().retry(id);
        // A task just handed back to the queue may still look ended while it waits for its turn;
        // the check on waiting keeps this from passing before the retry has run.
        ASSERT_TRUE(waitUntil([&] { return task(id).status.state != State::waiting && ended(id); }, 30000));
        EXPECT_EQ(task(id).status.state, State::done) << task(id).status.failureMessage.toStdString();
        // Comparing digests keeps a mismatch from printing megabytes of file contents.
        EXPECT_EQ(md5Hex(QByteArray::fromStdString(driveBytes(c.name))), md5Hex(bytes));
        if (c.replacesOriginal) {
            EXPECT_TRUE(drive.item(original)->trashed);
        }
        // The one session allowed covers the first run and the retry together. Small files never
        // open one, so the check is for large files only.
        if (c.size > DriveUploadProtocol::multipartLimit) {
            EXPECT_EQ(uploads.sessionsOpened(), sessionsBefore + 1) << "the retry asked the failed run's session";
        }
        EXPECT_FALSE(store->find(id));
    }
}

// Dropped on "Meu Drive" (or sent to the control socket's default target), a file
// goes to "root", which Drive's replies name by the folder's own id. A reply lost
// or answered 503 after Drive made the file ends in that one copy, small or large.
TEST_F(SingleFileUploadTest, AnUnclearReplyUnderMyDriveEndsWithTheOneCopyDriveMade)
{
    using fakes::FakeDriveUploads;
    struct Case {
        const char *name;
        qint64 size;
        // The two actions differ in what the client sees, no reply at all or a 503, while Drive
        // has stored the file in both.
        FakeDriveUploads::Fault fault;
    };
    const Case cases[] = {
        {"perdida.txt", 1000, {FakeDriveUploads::Target::multipart, FakeDriveUploads::Action::dropReplyAfterStoring}},
        {"503.txt", 1000, {FakeDriveUploads::Target::multipart, FakeDriveUploads::Action::statusAfterStoring, 503}},
        {"perdida.mp4", 6 * kMiB + 1,
         {FakeDriveUploads::Target::lastChunk, FakeDriveUploads::Action::dropReplyAfterStoring}},
        {"503.mp4", 6 * kMiB + 3,
         {FakeDriveUploads::Target::lastChunk, FakeDriveUploads::Action::statusAfterStoring, 503}},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = patternBytes(c.size, static_cast<quint32>(++round));
        uploads.addFault(c.fault);
        // A search for the copy that compared parent ids literally would miss it here, since
        // "root" is an alias and the replies carry the real id.
        const QUuid id = enqueue(writeFile(QString::fromLatin1(c.name), bytes), QStringLiteral("root"));
        ASSERT_TRUE(waitUntil([&] { return ended(id) && task(id).status.state != State::waiting; }, 30000));
        EXPECT_EQ(task(id).status.state, State::done) << task(id).status.failureMessage.toStdString();
        const auto copies = uploads.files(c.name, "root");
        // Two copies would mean the file was sent again after the unclear reply; none would make
        // front() below invalid.
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(md5Hex(QByteArray::fromStdString(copies.front().content->readAll())), md5Hex(bytes));
        // The task must end with the id of the copy Drive made, not merely with a file of the same
        // name.
        EXPECT_EQ(task(id).remoteFileID, QString::fromStdString(copies.front().id));
        EXPECT_FALSE(store->find(id));
        // Faults left over from this round would otherwise be met by the next file.
        uploads.clearFaults();
    }
}

TEST_F(SingleFileUploadTest, APausedUploadKeepsItsSessionAndResumesFromWhatDriveHolds)
{
    using fakes::FakeDriveUploads;
    // Chunks of 1 MiB split the file into six, so a pause can fall in the middle of it.
    queue->protocol().setChunkSizeOverride(1 * kMiB);
    const QByteArray bytes = patternBytes(6 * kMiB, 4);
    FakeDriveUploads::Fault hold;
    hold.target = FakeDriveUploads::Target::chunk;
    hold.action = FakeDriveUploads::Action::hold;
    hold.gate = "pausa";
    // Two chunks pass and the third is held, so Drive has confirmed 2 MiB when the pause comes.
    hold.skip = 2;
    uploads.addFault(hold);
    const QUuid id = enqueue(writeFile(QStringLiteral("grande.iso"), bytes));
    // Waiting for the request to reach the gate makes sure that the pause hits a chunk in flight
    // and not the gap between two.
    ASSERT_TRUE(waitUntil([&] { return server.gate("pausa").waiting() == 1; }, 20000));
    manager().pause(id);
    // The gate opens only after the pause is asked for; the other way round the upload could run
    // on to its end first.
    server.gate("pausa").open();
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));

    EXPECT_EQ(task(id).status.state, State::paused);
    EXPECT_EQ(task(id).phaseMessage, QStringLiteral("Pausado"));
    const auto record = store->find(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->status, PendingTransfer::PendingStatus::paused);
    // The session address in the record is what a resume depends on; without it the file would
    // have to start from the first byte.
    ASSERT_TRUE(record->resumeUploadURI);
    EXPECT_TRUE(history.empty()) << "a pause is no end";

    manager().resume(id);
    // The task already counts as ended while paused, so the wait has to ask for done as well.
    ASSERT_TRUE(waitUntil([&] { return task(id).status.state == State::done && ended(id); }, 20000));
    EXPECT_EQ(driveBytes("grande.iso"), bytes.toStdString());
    EXPECT_EQ(uploads.sessionsOpened(), 1);
    // The bound leaves room for the interrupted chunk to go out twice; the single session above
    // shows that the upload was not started anew.
    EXPECT_LT(uploads.bytesReceived(), 2 * bytes.size()) << "the resume sent what Drive did not hold";
    EXPECT_FALSE(store->find(id));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().status, EntryStatus::completed);
}

// While a chunk is on its way the bar follows the bytes sent, but the task's count
// and every record hold only what Drive confirmed: a pause, and a quit, never store
// more than the session holds.
TEST_F(SingleFileUploadTest, OnlyBytesDriveConfirmedAreCountedAndStored)
{
    using fakes::FakeDriveUploads;
    // The file goes out as 4 MiB, 4 MiB and 2 MiB + 5 bytes. During the slow second chunk the
    // count stays at 4 MiB, about 0.4 of the file, while the bar climbs towards 0.8.
    const qint64 chunk = 4 * kMiB;
    queue->protocol().setChunkSizeOverride(chunk);
    const QByteArray bytes = patternBytes(10 * kMiB + 5, 31);
    FakeDriveUploads::Fault slow;
    slow.target = FakeDriveUploads::Target::chunk;
    slow.action = FakeDriveUploads::Action::readSlowly;
    slow.bytes = 2 * kMiB; // per second: the chunk takes two
    slow.skip = 1;         // the second chunk
    const int slowSecondChunk = uploads.addFault(slow);
    const QUuid id = enqueue(writeFile(QStringLiteral("em-voo.bin"), bytes));
    // The bar is ahead of what the task counts: bytes are on their way.
    const auto barAhead = [&] {
        const UploadTask &running = task(id);
        // The first condition rules out the first chunk, during which the bar is also ahead but
        // nothing has been confirmed yet.
        return running.bytesUploaded >= chunk
            && running.progress > static_cast<double>(running.bytesUploaded) / static_cast<double>(bytes.size());
    };
    ASSERT_TRUE(waitUntil(barAhead, 30000)) << "progress " << task(id).progress << ", counted " << task(id).bytesUploaded
                                            << ", slow chunk hits " << uploads.faultHits(slowSecondChunk);
    EXPECT_EQ(task(id).bytesUploaded, chunk) << "what Drive confirmed, not what was sent";

    manager().pause(id);
    ASSERT_TRUE(waitUntil([&] { return ended(id); }, 20000));
    const auto record = store->find(id);
    ASSERT_TRUE(record && record->resumeUploadURI);
    // The session itself is asked for its offset, so the record is measured against Drive and not
    // against the client's own count.
    const auto held = kovi::test::awaitTask(
        queue->protocol().queryResumableOffset(QUrl(*record->resumeUploadURI), bytes.size()), 10000);
    ASSERT_TRUE(held && held->ok());
    EXPECT_EQ(record->bytesTransferred, chunk);
    // The session may hold part of the interrupted chunk, so it can be ahead of the record. The
    // reverse would be the harmful case: a resume that trusted the record would leave a hole in
    // the file.
    EXPECT_LE(record->bytesTransferred, held->value()) << "never more than the session holds";

    // A quit while the next chunk is on its way stores what Drive confirmed as well.
    slow.skip = 0;
    // With nothing to skip, the first chunk after the resume is the slow one, which gives time to
    // take the checkpoint while it is on its way.
    uploads.addFault(slow);
    manager().resume(id);
    // The paused task may still show its old count and bar, so the state has to be uploading
    // before barAhead means anything.
    ASSERT_TRUE(waitUntil([&] { return task(id).status.state == State::uploading && barAhead(); }, 30000))
        << "progress " << task(id).progress << ", counted " << task(id).bytesUploaded;
    // The count is read before the checkpoint and without waiting in between, so the record can be
    // compared with it exactly.
    const qint64 counted = task(id).bytesUploaded;
    manager().checkpointActiveTransfers();
    const auto interrupted = store->find(id);
    ASSERT_TRUE(interrupted);
    EXPECT_EQ(interrupted->bytesTransferred, counted);
    // The bar is still ahead of the stored count, which shows that bytes were in flight at the
    // checkpoint and were left out of it.
    EXPECT_LT(static_cast<double>(counted) / static_cast<double>(bytes.size()), task(id).progress);
    // A checkpoint only writes the records; the running upload goes on and finishes with the right
    // contents.
    ASSERT_TRUE(waitUntil([&] { return task(id).status.state == State::done && ended(id); }, 30000));
    EXPECT_EQ(md5Hex(QByteArray::fromStdString(driveBytes("em-voo.bin"))), md5Hex(bytes));
}

// Upload requests made while the network is down wait for it at the connectivity
// gate, as downloads do, instead of failing every attempt at once.
TEST_F(SingleFileUploadTest, UploadSessionsWaitForTheNetworkInsteadOfFailing)
{
    // Large and small uploads use separate shared sessions, and each has to be set up to wait, so
    // both configurations are tried.
    for (HttpSession *shared : {&UploadHttpSessions::upload(), &UploadHttpSessions::simple()}) {
        SCOPED_TRACE(shared->config().name.toStdString());
        auto gate = std::make_shared<ConnectivityGate>();
        gate->setOnline(false);
        // The test works on a copy of the real configuration with its own gate, so going offline
        // here does not touch the shared session.
        HttpSessionConfig config = shared->config();
        config.connectivity = gate;
        HttpSession offline(config);
        DriveUploadProtocol protocol(queue->host(), *store, DriveUploadProtocol::Sessions{&offline, &offline, &session});
        const int before = server.requestCount();
        // The result is stored whenever the call finishes, so its place is shared with the pending
        // call instead of living only in this scope.
        auto started = std::make_shared<std::optional<DriveUploadProtocol::SessionStart>>();
        kovi::test::detail::storeResult(
            protocol.startResumableSession(QUuid::createUuid(), QStringLiteral("token-ana"), QStringLiteral("x.bin"),
                                           QStringLiteral("application/octet-stream"), 10, QStringLiteral("pasta")),
            started);
        // The wait is expected to run out: a stored result would mean the call failed at once, and
        // a higher request count that it got past the gate.
        EXPECT_FALSE(waitUntil([&] { return started->has_value() || server.requestCount() > before; }, 300))
            << "nothing goes out, and nothing fails, while offline";
        // The same call goes on when the gate opens; nothing is started a second time.
        gate->setOnline(true);
        ASSERT_TRUE(waitUntil([&] { return started->has_value(); }, 10000));
        EXPECT_TRUE((*started)->sessionURL) << (*started)->failureText.value_or(QString()).toStdString();
    }
}

// The margin is whole-number division by 100, so 99 bytes give 0 and 100 give 1. One percent of 2
// GiB would be 21,474,836 and is cut to 10,485,760, which is 10 MiB. A negative remainder, from an
// account over its limit, gives 0 and not a negative margin.
TEST(UploadQuotaMargin, OnePercentCappedAndNoneBelowAHundredBytes)
{
    const std::vector<std::pair<qint64, qint64>> cases = {
        {0, 0}, {99, 0}, {100, 1}, {200'000'000, 2'000'000}, {2LL << 30, 10'485'760}, {-5, 0}};
    for (const auto &[remaining, margin] : cases)
        EXPECT_EQ(SingleFileUploadRunner::quotaMargin(remaining), margin) << remaining;
}

TEST(UploadRetryRules, AttemptsFollowTheSettingAndWaitsDoubleUpToThirtySeconds)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("settings.json")));
    // The settings file does not exist yet, so this is the default for a setting never stored.
    EXPECT_EQ(SingleFileUploadRunner::maxAttempts(defaults), 3);
    // Zero and negative values fall back to 3 instead of meaning "no attempt"; 25 shows that a
    // large value is taken as it is.
    for (const auto &[stored, attempts] : std::vector<std::pair<qint64, qint64>>{{0, 3}, {-2, 3}, {1, 1}, {25, 25}}) {
        defaults.setInteger(SettingKeys::maxUploadRetries, stored);
        EXPECT_EQ(SingleFileUploadRunner::maxAttempts(defaults), attempts) << stored;
    }
    // Attempts count from one: the wait is 1 second after the first and doubles to 16 after the
    // fifth. The sixth would give 32 and is held at 30, as are the later ones.
    const std::vector<double> waits = {1, 2, 4, 8, 16, 30, 30, 30};
    for (std::size_t i = 0; i < waits.size(); ++i)
        EXPECT_EQ(SingleFileUploadRunner::retryWaitSeconds(static_cast<qint64>(i) + 1), waits[i]) << i;
}

// Only the last dot counts, so backup.tar.gz is split before .gz and not before .tar.gz. A name
// without a dot gets the number at its end.
TEST(UploadNewNames, NumberGoesBeforeTheLastExtension)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("relatorio.pdf"), QStringLiteral("relatorio (2).pdf")},
        {QStringLiteral("LEIAME"), QStringLiteral("LEIAME (2)")},
        {QStringLiteral("backup.tar.gz"), QStringLiteral("backup.tar (2).gz")},
    };
    for (const auto &[name, numbered] : cases)
        EXPECT_EQ(SameNameFiles::numberedName(name, 2), numbered) << name.toStdString();
}

}
