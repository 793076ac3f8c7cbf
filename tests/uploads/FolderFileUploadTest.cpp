/*
 * Sends single files of a folder task through uploadFolderFile, one attempt per call, against a
 * fake Drive whose requests and replies can be refused, cut, lost or held. SetUp makes one folder
 * task with three rows and a tracker for three files; fileOf describes a file of that task, and
 * run makes one attempt and says whether it was confirmed. A typical test queues a fault, runs an
 * attempt, then checks both what Drive holds and what the protocol kept for the next attempt: a
 * create id, a session or a terminal mark. Sessions and terminal marks are looked up by task id
 * and relative path, so a repeated attempt has to pass the same pair.
 */
#include "UploadTestSupport.h"

#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"
#include "support/ManualSleeper.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <functional>
#include <thread>

using kovi::test::awaitTask;
using uploadtest::kKiB;
using uploadtest::kMiB;
using kovi::test::ManualSleeper;
using Target = fakes::FakeDriveUploads::Target;
using Action = fakes::FakeDriveUploads::Action;

namespace {


class FolderFileUploadTest : public uploadtest::UploadFixture
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the rest of this method works on its protocol, host and
        // folder.
        UploadFixture::SetUp();
        // With chunks this small a 6 MiB file crosses in several of them, which leaves room for a
        // fault between the first byte and the last.
        protocol->setChunkSizeOverride(1 * kMiB);
        UploadTask &task = host.addTask(folder.path());
        task.isFolderUpload = true;
        // Three rows, and a tracker for three files below: the index given to fileOf must stay
        // within 0 to 2.
        task.subFiles.resize(3);
        taskID = task.id;
        tracker = std::make_shared<UploadAggregateProgressTracker>(3);
    }
    // The token is read from the host on each call, so an attempt made after a renewal carries the
    // token the host holds by then. scannedSize is only what the caller claims the scan saw, and
    // several tests make it differ from the file on disk.
    DriveUploadProtocol::FolderFile fileOf(const QString &path, const QString &relativePath, int index,
                                           qint64 scannedSize)
    {
        DriveUploadProtocol::FolderFile file;
        file.filePath = path;
        file.folderID = QStringLiteral("pasta");
        file.token = host.token;
        file.scannedSize = scannedSize;
        file.relativePath = relativePath;
        file.taskID = taskID;
        file.index = index;
        file.tracker = tracker;
        return file;
    }
    // An attempt that does not end in time gives an empty result. That returns false, but it also
    // records a failure, so a test expecting false cannot pass because of a hang.
    bool run(const DriveUploadProtocol::FolderFile &file)
    {
        const auto confirmed = awaitTask(protocol->uploadFolderFile(file), 30000);
        EXPECT_TRUE(confirmed) << "the attempt did not end";
        return confirmed && static_cast<bool>(*confirmed);
    }

    QUuid taskID;
    std::shared_ptr<UploadAggregateProgressTracker> tracker;
};

}

TEST_F(FolderFileUploadTest, SmallAndLargeFilesArriveOnceAndCountInTheFolderTotal)
{
    const QByteArray small = uploadtest::patternBytes(5 * kMiB, 1); // exactly the limit: multipart
    const QByteArray large = uploadtest::patternBytes(5 * kMiB + 1, 2); // one byte more: resumable
    const QString smallPath = writeFile(QStringLiteral("limite.bin"), small);
    const QString largePath = writeFile(QStringLiteral("acima.bin"), large);
    EXPECT_TRUE(run(fileOf(smallPath, QStringLiteral("limite.bin"), 0, small.size())));
    EXPECT_TRUE(run(fileOf(largePath, QStringLiteral("sub/acima.bin"), 1, large.size())));

    EXPECT_EQ(onlyCopy(QStringLiteral("limite.bin"))->content->md5Hex(), uploadtest::md5Hex(small).toStdString());
    EXPECT_EQ(onlyCopy(QStringLiteral("acima.bin"))->content->md5Hex(), uploadtest::md5Hex(large).toStdString());
    // 5 MiB is 5242880 bytes and goes in one multipart request; 5242881 bytes go through a
    // session. Had both files taken the same route, one of these counts would be 2 and the other
    // 0.
    EXPECT_EQ(uploads.multipartRequests(), 1);
    EXPECT_EQ(uploads.sessionsOpened(), 1);
    const auto multipart = requestsTo("POST", "/upload/drive/v3/files");
    ASSERT_FALSE(multipart.empty());
    // The third file was never sent, so reporting 0 bytes for it reads the total without adding to
    // it: 5242880 + 5242881 = 10485761.
    EXPECT_EQ(tracker->update(2, 0).totalSent, small.size() + large.size());
    const UploadTask *task = host.findTask(taskID);
    EXPECT_EQ(task->subFiles[1].bytesReceived, large.size()) << "the large file's row follows its chunks";
    // A create id is kept only while its file is unconfirmed; once the small file is confirmed its
    // id is dropped.
    EXPECT_TRUE(protocol->multipartCreateIDs().isEmpty());
    EXPECT_FALSE(store->find(taskID)) << "a folder's files write no record";
}

TEST_F(FolderFileUploadTest, TheFileAsItIsNowDecidesThePathNotTheScan)
{
    // The scan saw 1 MiB; the file has since grown past the multipart limit. It is
    // sent whole, through a session, instead of cut to the scanned size.
    const QByteArray grown = uploadtest::patternBytes(6 * kMiB, 3);
    const QString path = writeFile(QStringLiteral("cresceu.bin"), grown);
    EXPECT_TRUE(run(fileOf(path, QStringLiteral("cresceu.bin"), 0, 1 * kMiB)));
    const auto copy = onlyCopy(QStringLiteral("cresceu.bin"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->size(), grown.size());
    EXPECT_EQ(copy->content->md5Hex(), uploadtest::md5Hex(grown).toStdString());
    // The scanned 1 MiB alone would have chosen a multipart request; the 6 MiB on disk is over the
    // 5 MiB limit, so none is made.
    EXPECT_EQ(uploads.multipartRequests(), 0);
}

TEST_F(FolderFileUploadTest, UnclearRepliesAreReadBackAndAttemptsReuseTheirId)
{
    // Waits that go through the installed sleeper end at once, so retry delays cost the test no
    // time. The sleeper is declared before the scope that installs it and is therefore destroyed
    // after it.
    ManualSleeper sleeper(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper installed(sleeper);
    const QByteArray bytes = uploadtest::patternBytes(1000, 4);
    const QString path = writeFile(QStringLiteral("a.txt"), bytes);

    // The reply is lost after Drive made the file: confirmed by reading it back.
    uploads.addFault({Target::multipart, Action::dropReplyAfterStoring});
    EXPECT_TRUE(run(fileOf(path, QStringLiteral("a.txt"), 0, bytes.size())));
    ASSERT_TRUE(onlyCopy(QStringLiteral("a.txt")));

    // A 503 that made nothing: false, and the id stays for the next attempt, which
    // succeeds under it.
    const QString other = writeFile(QStringLiteral("b.txt"), bytes);
    uploads.addFault({Target::multipart, Action::status, 503});
    EXPECT_FALSE(run(fileOf(other, QStringLiteral("b.txt"), 1, bytes.size())));
    // The confirmed a.txt left no id behind, so the single entry belongs to b.txt.
    EXPECT_EQ(protocol->multipartCreateIDs().size(), 1);
    const QString kept = protocol->multipartCreateIDs().begin().value();
    EXPECT_TRUE(run(fileOf(other, QStringLiteral("b.txt"), 1, bytes.size())));
    EXPECT_EQ(QString::fromStdString(onlyCopy(QStringLiteral("b.txt"))->id), kept);

    // An earlier attempt made the file; this one meets 409 and finds it.
    const QString third = writeFile(QStringLiteral("c.txt"), bytes);
    // Drive stores the file and then answers 500, so the first attempt fails although a copy
    // exists. The lost reply of a.txt, by contrast, was settled by a read-back within the same
    // attempt.
    uploads.addFault({Target::multipart, Action::statusAfterStoring, 500});
    EXPECT_FALSE(run(fileOf(third, QStringLiteral("c.txt"), 2, bytes.size())));
    EXPECT_TRUE(run(fileOf(third, QStringLiteral("c.txt"), 2, bytes.size())));
    // Reusing the id is what keeps this at one: under a new id the second attempt would have made
    // another c.txt.
    EXPECT_EQ(uploads.countFiles("c.txt", "pasta"), 1);
}

// A refused token ends the attempt and forces one refresh, whether the refusal meets the multipart
// request or the earlier request for an id.
TEST_F(FolderFileUploadTest, A401RenewsTheTokenForTheNextAttempt)
{
    const QString path = writeFile(QStringLiteral("a.txt"), "abc");
    uploads.addFault({Target::multipart, Action::status, 401, "", "authError"});
    EXPECT_FALSE(run(fileOf(path, QStringLiteral("a.txt"), 0, 3)));
    EXPECT_EQ(host.forcedRefreshes, 1);

    fakes::FaultRule unauthorised;
    unauthorised.match.pathPrefix = "/drive/v3/files/generateIds";
    unauthorised.action.status = 401;
    server.addFault(unauthorised);
    // A different file, which has no id yet and so has to ask for one; a.txt could still be
    // holding the id of its failed attempt.
    const QString fresh = writeFile(QStringLiteral("b.txt"), "abc");
    EXPECT_FALSE(run(fileOf(fresh, QStringLiteral("b.txt"), 1, 3)));
    EXPECT_EQ(host.forcedRefreshes, 2);
}

TEST_F(FolderFileUploadTest, ACopyOfAChangedFileGoesToTheTrashAndOneThatStaysEndsTheFile)
{
    // The reporters are shared by the whole process, so whatever earlier tests recorded is cleared
    // before events are counted here.
    CrashReporter::shared().setRecording(true);
    CrashReporter::shared().clearRecorded();
    HandledErrorReporter::resetForTesting();
    const QByteArray bytes = uploadtest::patternBytes(2000, 5);

    // Changed while the request was in flight: the new copy is trashed.
    const QString path = writeFile(QStringLiteral("a.txt"), bytes);
    // Holds the exchange at the gate after Drive has made the file and before its reply goes out.
    uploads.addFault({Target::multipart, Action::hold, 0, "", "", 0, false, "", "mudou"});
    // run blocks this thread until the attempt ends, so the edit needs another one. Waiting for
    // the request to reach the gate before appending puts the change after the bytes were read and
    // before the reply. The gate is opened even if the wait times out, since the attempt would
    // otherwise stay held.
    std::thread editor([&] {
        if (server.gate("mudou").waitForWaiting(1, std::chrono::seconds(20)))
            appendTo(path, "x");
        server.gate("mudou").open();
    });
    EXPECT_FALSE(run(fileOf(path, QStringLiteral("a.txt"), 0, bytes.size())));
    // Joined before the checks: an ASSERT returning from the test with the thread still joinable
    // would terminate the process.
    editor.join();
    EXPECT_EQ(uploads.countFiles("a.txt", "pasta"), 0);
    // Trashing marks an item and leaves it in the list, so the copy is still the last of three
    // items although countFiles no longer sees it.
    ASSERT_EQ(drive.items().size(), 3u);
    EXPECT_TRUE(drive.items().back().trashed);
    // The stale copy could be discarded, so the file is not marked terminal and may be tried
    // again.
    EXPECT_TRUE(protocol->terminalFolderUploadPaths().isEmpty());

    // Changed again, and the trash refuses: the file's attempts end here.
    const QString stuck = writeFile(QStringLiteral("b.txt"), bytes);
    uploads.addFault({Target::multipart, Action::hold, 0, "", "", 0, false, "", "preso"});
    // Moving a file to the trash is a PATCH on that file, so this rule makes the discard fail
    // while the upload itself goes through.
    fakes::FaultRule refuse;
    refuse.match.method = "PATCH";
    refuse.match.pathPrefix = "/drive/v3/files/";
    refuse.action.status = 500;
    server.addFault(refuse);
    std::thread second([&] {
        if (server.gate("preso").waitForWaiting(1, std::chrono::seconds(20)))
            appendTo(stuck, "x");
        server.gate("preso").open();
    });
    EXPECT_FALSE(run(fileOf(stuck, QStringLiteral("sub/b.txt"), 1, bytes.size())));
    second.join();
    EXPECT_TRUE(protocol->terminalFolderUploadPaths().contains(
        DriveUploadProtocol::terminalKey(taskID, QStringLiteral("sub/b.txt"))));
    const auto events = CrashReporter::shared().recordedEvents();
    // Only the copy that could not be discarded is reported; trashing the first file's copy added
    // no event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, QStringLiteral("Arquivo local mudou e o novo upload não pôde ser descartado"));
    const int before = server.requestCount();
    // 2000 + 1 bytes is the file's true size after the edit, so the refusal comes from the
    // terminal mark and not from an outdated size.
    EXPECT_FALSE(run(fileOf(stuck, QStringLiteral("sub/b.txt"), 1, bytes.size() + 1)));
    EXPECT_EQ(server.requestCount(), before) << "no request once the file's attempts ended";
    CrashReporter::shared().clearRecorded();
    CrashReporter::shared().setRecording(false);
}

TEST_F(FolderFileUploadTest, ASmallFileThatChangesAtAnyMomentOfItsAttemptIsNeverConfirmed)
{
    // The bytes are read before the id is asked for and the file is looked at again
    // as Drive's reply comes in: a change at any moment in between leaves no copy,
    // and the next attempt sends the file as it is now, once.
    struct Moment {
        const char *when;
        // Installs the fault that stops the attempt at this moment, at the gate of the given name.
        std::function<void(const std::string &gate)> holdThere;
    };
    // Gives back a function instead of adding the fault at once, so each round installs only its
    // own hold. The inner lambda copies method and path because it runs after this call has
    // returned, when references to the parameters would dangle.
    const auto heldRequest = [&](const char *method, const char *path) {
        return [this, method, path](const std::string &gate) {
            fakes::FaultRule held;
            held.match.method = method;
            held.match.pathPrefix = path;
            held.action.gate = gate;
            server.addFault(held);
        };
    };
    const std::vector<Moment> moments{
        {"while its id is asked for", heldRequest("GET", "/drive/v3/files/generateIds")},
        {"while its request is on its way", heldRequest("POST", "/upload/drive/v3/files")},
        {"after Drive made the file, before the reply",
         [this](const std::string &gate) {
             // The two rules above hold the request itself; this hold comes once the file is
             // stored, so here a copy exists that the attempt must put in the trash.
             uploads.addFault({Target::multipart, Action::hold, 0, "", "", 0, false, "", gate});
         }},
    };
    for (int index = 0; index < static_cast<int>(moments.size()); ++index) {
        SCOPED_TRACE(moments[index].when);
        const QString name = QStringLiteral("momento%1.txt").arg(index);
        const QByteArray bytes = uploadtest::patternBytes(3000, 10 + index);
        const QString path = writeFile(name, bytes);
        // A gate of its own for each round keeps one opened earlier from letting this attempt
        // through.
        const std::string gate = "momento" + std::to_string(index);
        moments[index].holdThere(gate);
        std::thread editor([&] {
            if (server.gate(gate).waitForWaiting(1, std::chrono::seconds(20)))
                appendTo(path, "x");
            server.gate(gate).open();
        });
        EXPECT_FALSE(run(fileOf(path, name, index, bytes.size())));
        editor.join();
        // No live copy may remain, whether none was made or one was made and trashed.
        EXPECT_EQ(uploads.countFiles(name.toStdString(), "pasta"), 0);

        EXPECT_TRUE(run(fileOf(path, name, index, bytes.size() + 1)));
        const auto copy = onlyCopy(name);
        ASSERT_TRUE(copy);
        // The digest covers the 3000 bytes plus the appended one, so a copy of the old content
        // would not match.
        EXPECT_EQ(copy->content->md5Hex(), uploadtest::md5Hex(bytes + "x").toStdString());
    }
}

TEST_F(FolderFileUploadTest, ALargeFilesNextAttemptContinuesItsSessionAndNeverMakesASecondCopy)
{
    // Each way an attempt can fail after Drive took bytes, then the next attempt.
    struct Case {
        const char *name;
        fakes::FakeDriveUploads::Fault fault;
        bool resendsNothing; // Drive already held the whole file
    };
    const Case cases[] = {
        {"perdida.bin", {Target::lastChunk, Action::dropReplyAfterStoring}, true},
        {"cortada.bin", {Target::chunk, Action::cut, 0, "", "", 600 * kKiB, false, "", "", 1}, false},
        {"tempestade.bin", {Target::chunk, Action::status, 503, "", "", 0, false, "", "", 1, -1}, false},
    };
    ManualSleeper sleeper(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper installed(sleeper);
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Above the multipart limit, so a session is used. The odd 77 bytes make the last chunk a
        // short one: six chunks of 1 MiB, then 77 bytes.
        const QByteArray bytes = uploadtest::patternBytes(6 * kMiB + 77, 10 + index);
        const QString path = writeFile(QString::fromLatin1(test.name), bytes);
        const QString relative = QStringLiteral("grandes/") + QString::fromLatin1(test.name);
        const int fault = uploads.addFault(test.fault);
        // The counter runs on across the cases, so each compares with its own starting value. One
        // more after both attempts means the first opened a session and the second opened none.
        const int sessions = uploads.sessionsOpened();
        // The remainder keeps the index inside the task's three rows even if more cases are added.
        EXPECT_FALSE(run(fileOf(path, relative, index % 3, bytes.size())));
        EXPECT_GE(uploads.faultHits(fault), 1);
        EXPECT_TRUE(protocol->hasFolderFileSession(DriveUploadProtocol::terminalKey(taskID, relative)));
        // The second attempt is meant to meet a working Drive, so a fault that is still active has
        // to go first.
        uploads.clearFaults();

        const std::int64_t bytesBefore = uploads.bytesReceived();
        EXPECT_TRUE(run(fileOf(path, relative, index % 3, bytes.size())));
        EXPECT_EQ(uploads.sessionsOpened(), sessions + 1) << "the second attempt continues the first one's session";
        // Where only the final reply was lost, the session already holds all 6291533 bytes and the
        // second attempt just learns that it is complete. In the other cases it sends the
        // remainder, which must be less than the whole file.
        if (test.resendsNothing)
            EXPECT_EQ(uploads.bytesReceived(), bytesBefore) << "no byte sent again";
        else
            EXPECT_LT(uploads.bytesReceived() - bytesBefore, bytes.size()) << "only what Drive lacked is sent";
        const auto copy = onlyCopy(QString::fromLatin1(test.name));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->content->md5Hex(), uploadtest::md5Hex(bytes).toStdString());
        // Confirmation drops the kept session, so a later attempt cannot continue one that is
        // finished.
        EXPECT_FALSE(protocol->hasFolderFileSession(DriveUploadProtocol::terminalKey(taskID, relative)));
        ++index;
    }
}

TEST_F(FolderFileUploadTest, ALargeFileThatChangesStartsAFreshSessionAndItsStaleCopyIsTrashed)
{
    // Changed after Drive took the last byte: the copy goes to the trash, and the
    // next attempt sends the file as it is now through a new session.
    const QByteArray bytes = uploadtest::patternBytes(6 * kMiB, 20);
    const QString path = writeFile(QStringLiteral("mudou.bin"), bytes);
    uploads.addFault({Target::lastChunk, Action::hold, 0, "", "", 0, false, "", "fim"});
    std::thread editor([&] {
        if (server.gate("fim").waitForWaiting(1, std::chrono::seconds(20)))
            appendTo(path, "mais");
        server.gate("fim").open();
    });
    EXPECT_FALSE(run(fileOf(path, QStringLiteral("mudou.bin"), 0, bytes.size())));
    editor.join();
    EXPECT_EQ(uploads.countFiles("mudou.bin", "pasta"), 0) << "the stale copy is in the trash";
    EXPECT_TRUE(protocol->terminalFolderUploadPaths().isEmpty());

    // The size passed is still the old one, 4 bytes short of the file after "mais" was appended;
    // the digest below shows that the file on disk is what counts.
    EXPECT_TRUE(run(fileOf(path, QStringLiteral("mudou.bin"), 0, bytes.size())));
    const auto copy = onlyCopy(QStringLiteral("mudou.bin"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->content->md5Hex(), uploadtest::md5Hex(bytes + "mais").toStdString());
    // One session for each attempt: the one that carried the old bytes is not continued.
    EXPECT_EQ(uploads.sessionsOpened(), 2);

    // A session Drive let expire between attempts is replaced, not resumed.
    const QByteArray other = uploadtest::patternBytes(6 * kMiB, 21);
    const QString otherPath = writeFile(QStringLiteral("expirou.bin"), other);
    uploads.addFault({Target::chunk, Action::cut, 0, "", "", 300 * kKiB, false, "", "", 1});
    EXPECT_FALSE(run(fileOf(otherPath, QStringLiteral("expirou.bin"), 1, other.size())));
    uploads.clearFaults();
    // The earlier session now answers 410, so the bytes it took are lost and the file has to start
    // again from its first byte.
    uploads.expireAllSessions(410);
    EXPECT_TRUE(run(fileOf(otherPath, QStringLiteral("expirou.bin"), 1, other.size())));
    // Two from mudou.bin, one for the attempt that was cut and one in place of the expired
    // session.
    EXPECT_EQ(uploads.sessionsOpened(), 4);
    EXPECT_EQ(onlyCopy(QStringLiteral("expirou.bin"))->content->md5Hex(), uploadtest::md5Hex(other).toStdString());
}

// A file of a folder whose final reply was lost, and which then changed: the next
// attempt first asks what the earlier one left in Drive. A complete copy made from
// the old bytes is this upload's own and stale: it goes to the trash, and the file
// as it is now arrives once. A session that held only part of the file made
// nothing, and nothing is trashed.
TEST_F(FolderFileUploadTest, AChangedFileWhoseFinalReplyWasLostLeavesNoStaleCopy)
{
    ManualSleeper sleeper(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper installed(sleeper);
    struct Case {
        const char *name;
        qint64 size;
        fakes::FakeDriveUploads::Fault fault;
        // Makes the read-back fail as well. Without it the small file's attempt would find its
        // copy and return true, as a.txt does in UnclearRepliesAreReadBackAndAttemptsReuseTheirId.
        bool readBackFails;
        // Whether the failed attempt left a whole file in Drive, which decides if there is
        // anything to trash later.
        bool staleCopyMade;
    };
    const Case cases[] = {
        {"grande.bin", 6 * kMiB + 1, {Target::lastChunk, Action::dropReplyAfterStoring}, false, true},
        {"pequeno.txt", 4000, {Target::multipart, Action::dropReplyAfterStoring}, true, true},
        {"parcial.bin", 6 * kMiB + 3, {Target::chunk, Action::cut, 0, "", "", 300 * kKiB, false, "", "", 1}, false, false},
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QByteArray bytes = uploadtest::patternBytes(c.size, 40 + index);
        const QString path = writeFile(name, bytes);
        uploads.addFault(c.fault);
        if (c.readBackFails)
            uploadtest::failReadBacks(server);
        EXPECT_FALSE(run(fileOf(path, name, index, bytes.size())));
        // The file has not been edited yet, so a copy made here is live and still correct; it
        // turns stale only with the append below.
        EXPECT_EQ(uploads.countFiles(c.name, "pasta"), c.staleCopyMade ? 1 : 0);
        uploads.clearFaults();
        // The read-back failures were set on the server and the upload fault on uploads, so both
        // sides are cleared.
        server.clearFaults();

        appendTo(path, "editado");
        EXPECT_TRUE(run(fileOf(path, name, index, bytes.size())));
        const auto copy = onlyCopy(name);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->content->md5Hex(), uploadtest::md5Hex(bytes + "editado").toStdString());
        int trashed = 0;
        // Trashed items stay in the list, so they are counted by name: one where a whole old copy
        // was made, none for parcial.bin, whose session never became a file.
        for (const auto &item : drive.items())
            trashed += item.name == c.name && item.trashed ? 1 : 0;
        EXPECT_EQ(trashed, c.staleCopyMade ? 1 : 0);
        EXPECT_TRUE(protocol->terminalFolderUploadPaths().isEmpty());
        ++index;
    }
}
