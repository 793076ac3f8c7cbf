/*
 * Runs single-request uploads against a fake Drive server and checks that each file ends up there
 * once, whatever happens to the reply. A test prepares a file with its task and record, queues a
 * fault, builds an attempt and runs it, then looks at the server's files, the stored record and
 * what the host was told. The file's id ties attempts together: it is held in memory under the
 * upload key, written to the record on disk, and handed to a later attempt as the known id. Faults
 * must be queued before the attempt they are meant for, and the host's lists keep growing until a
 * test clears them.
 */
#include "UploadTestSupport.h"

#include "foundation/JsonArrayFile.h"
#include "uploads/protocol/UploadIdentifiers.h"

#include <nlohmann/json.hpp>

#include "support/ManualSleeper.h"

#include <thread>

using kovi::test::awaitTask;
using kovi::test::ManualSleeper;
using Fault = fakes::FakeDriveUploads::Fault;
using Target = fakes::FakeDriveUploads::Target;
using Action = fakes::FakeDriveUploads::Action;
using UploadIdentifiers::MultipartResumeMarker;

namespace {

class MultipartUploadTest : public uploadtest::UploadFixture
{
protected:
    // A small file with its task and pending record, as the runner hands them over.
    struct Small {
        QUuid taskID;
        QString path;
        QByteArray bytes;
        LocalFileIdentity identity;
    };
    // The identity is measured last and becomes what the attempt expects, so any edit made after
    // this call counts as a changed file. Calling it again with the same name rewrites the file
    // but adds a new task, and so gives a new upload key.
    Small prepare(const QString &name = QStringLiteral("pequeno.txt"), qint64 size = 70000)
    {
        Small small;
        small.bytes = uploadtest::patternBytes(size, 11);
        small.path = writeFile(name, small.bytes);
        const UploadTask &task = host.addTask(small.path);
        small.taskID = task.id;
        addRecord(task);
        small.identity = identityOf(small.path);
        return small;
    }
    // The token is copied from the host now, so a token set later reaches the attempt through a
    // refresh and not through this struct. Without a known id the attempt starts as one that has
    // no marker to go by.
    DriveUploadProtocol::MultipartAttempt attemptOf(const Small &small, std::optional<QString> knownFileID = std::nullopt,
                                                    qint64 attempt = 1, const QString &folderID = QStringLiteral("pasta"))
    {
        DriveUploadProtocol::MultipartAttempt multipart;
        multipart.taskID = small.taskID;
        multipart.filePath = small.path;
        multipart.uploadName = QFileInfo(small.path).fileName();
        multipart.folderID = folderID;
        multipart.token = host.token;
        multipart.attempt = attempt;
        multipart.attempts = 3;
        multipart.knownFileID = knownFileID;
        multipart.expected = small.identity;
        return multipart;
    }
    // False means either that the attempt failed or that it did not end in time; the expectation
    // inside tells the two apart.
    bool run(const DriveUploadProtocol::MultipartAttempt &multipart)
    {
        const auto finished = awaitTask(protocol->uploadFileMultipart(multipart), 20000);
        EXPECT_TRUE(finished) << "the attempt did not end";
        return finished.value_or(false);
    }
    QString uploadKeyOf(const Small &small) const
    {
        return UploadIdentifiers::makeUploadKey(small.taskID, QStringLiteral("single"), small.identity);
    }
    // The marker of the task's record as the file on disk holds it.
    std::optional<MultipartResumeMarker> markerOnDisk(const QUuid &taskID) const
    {
        QFile file(store->fileURL());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto records = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
        for (const auto &record : records) {
            // The file holds ids in upper case without braces, while QUuid writes lower case,
            // hence the conversion. A record that has no marker yet gives the same empty result as
            // a missing record.
            if (record.value("id", std::string()) == taskID.toString(QUuid::WithoutBraces).toUpper().toStdString()
                && record.contains("resumeUploadURI"))
                return MultipartResumeMarker::parse(QString::fromStdString(record.at("resumeUploadURI")));
        }
        return std::nullopt;
    }
    // The upload key on the remote copy must match the one computed from the task and the measured
    // identity. The id map must be wholly empty, so an id left over from another upload in the
    // same test fails this too.
    void expectDoneOnce(const Small &small, const std::string &folder = "pasta")
    {
        const auto copy = onlyCopy(QFileInfo(small.path).fileName(), folder);
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->content->readAll(), small.bytes.toStdString());
        EXPECT_EQ(copy->appProperties.value("koviUploadKey", std::string()), uploadKeyOf(small).toStdString());
        const UploadTask *task = host.findTask(small.taskID);
        ASSERT_TRUE(task);
        EXPECT_EQ(task->status.state, UploadTask::State::done);
        EXPECT_EQ(task->remoteFileID, QString::fromStdString(copy->id));
        EXPECT_FALSE(store->find(small.taskID)) << "the record goes once the file is confirmed";
        EXPECT_TRUE(protocol->multipartCreateIDs().isEmpty());
    }
    // Runs `whileHeld` while the server holds the next multipart reply at a gate.
    void holdNextReply(const std::function<void()> &whileHeld, std::thread &helper)
    {
        uploads.addFault({Target::multipart, Action::hold, 0, "", "", 0, false, "", "multipart"});
        helper = std::thread([this, whileHeld] {
            // The gate is opened even if no request arrived in time; otherwise a late one would
            // stay held and the attempt with it.
            if (server.gate("multipart").waitForWaiting(1, std::chrono::seconds(20)))
                whileHeld();
            server.gate("multipart").open();
        });
    }
};

}

TEST_F(MultipartUploadTest, TheIdIsOnDiskBeforeTheRequestAndTheFileIsCreatedUnderIt)
{
    const Small small = prepare();
    std::optional<MultipartResumeMarker> markerWhileSending;
    std::thread reader;
    // The marker is read once the server has the request but before the reply, so finding it
    // proves that it was saved before sending and not on completion.
    holdNextReply([&] { markerWhileSending = markerOnDisk(small.taskID); }, reader);
    EXPECT_TRUE(run(attemptOf(small)));
    reader.join();

    ASSERT_TRUE(markerWhileSending) << "the record on disk named the id while the request was in flight";
    EXPECT_EQ(markerWhileSending->fileName, QStringLiteral("pequeno.txt"));
    EXPECT_EQ(markerWhileSending->localFileIdentity, small.identity);
    expectDoneOnce(small);
    const auto copy = onlyCopy(QStringLiteral("pequeno.txt"));
    EXPECT_EQ(markerWhileSending->createID, QString::fromStdString(copy->id));
    // The id must be one that the fake Drive handed out beforehand, which is what lets a repeated
    // request meet a 409 and not make a second file.
    EXPECT_TRUE(drive.wasIssued(copy->id)) << "never an id of Drive's own choosing";

    const UploadTask &task = *host.findTask(small.taskID);
    EXPECT_DOUBLE_EQ(task.progress, 1.0);
    EXPECT_EQ(task.bytesUploaded, 70000);
    EXPECT_EQ(task.remoteLink, QStringLiteral("https://drive.google.com/file/d/%1/view").arg(*task.remoteFileID));
    EXPECT_NE(std::find(host.phases.begin(), host.phases.end(), QStringLiteral("Enviando")), host.phases.end());
    ASSERT_EQ(host.completedNotices.size(), 1u);
    // Sizes are shown in decimal units: 70000 bytes are 70 KB, where units of 1024 would give 68.
    EXPECT_EQ(host.completedNotices[0], std::make_pair(QStringLiteral("pequeno.txt"), QStringLiteral("70 KB")));
    ASSERT_EQ(host.history.size(), 1u);
    EXPECT_EQ(host.history[0].status, EntryStatus::completed);
    EXPECT_EQ(host.history[0].accountEmail, QStringLiteral("pessoa@example.com"));
    ASSERT_TRUE(host.history[0].duration);
    EXPECT_GE(*host.history[0].duration, 0.001);
    EXPECT_EQ(host.reloads, 1);
    EXPECT_EQ(host.replacements, (std::vector<std::optional<QString>>{task.remoteFileID}));

    const auto posts = requestsTo("POST", "/upload/drive/v3/files");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].target, "/upload/drive/v3/files?uploadType=multipart&supportsAllDrives=true&fields=id,name,webViewLink");
    EXPECT_EQ(posts[0].header("Authorization"), "Bearer token-1");
    // rfind with position 0 matches only at the start, so this is a prefix test that leaves the
    // boundary free to vary.
    EXPECT_EQ(posts[0].header("Content-Type").rfind("multipart/related; boundary=", 0), 0u);
}

// Also under My Drive's top folder, which requests call "root" while Drive's
// replies name it by its own id.
TEST_F(MultipartUploadTest, UnclearRepliesAreSettledByReadingTheFileBack)
{
    struct Case {
        const char *name;
        Fault fault;
        const char *folder;
    };
    // In each case the server stores the file before the reply goes wrong, so sending again under
    // a new id would leave two copies. Each round has its own file name, which keeps the count of
    // copies apart.
    const Case cases[] = {
        {"lost reply", {Target::multipart, Action::dropReplyAfterStoring}, "pasta"},
        {"503 after storing", {Target::multipart, Action::statusAfterStoring, 503}, "pasta"},
        {"429 after storing", {Target::multipart, Action::statusAfterStoring, 429, "3"}, "pasta"},
        {"408 after storing", {Target::multipart, Action::statusAfterStoring, 408}, "pasta"},
        {"lost reply in root", {Target::multipart, Action::dropReplyAfterStoring}, "root"},
        {"503 after storing in root", {Target::multipart, Action::statusAfterStoring, 503}, "root"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Small small = prepare(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        uploads.addFault(c.fault);
        EXPECT_TRUE(run(attemptOf(small, std::nullopt, 1, QString::fromLatin1(c.folder))));
        expectDoneOnce(small, c.folder);
    }
    // The list is not cleared between rounds, so this covers all of them: an attempt settled by
    // the read-back must not report a failure on the way.
    EXPECT_TRUE(host.failures.empty());
}

// A file an earlier attempt made in My Drive's top folder is this upload's, whether
// the next attempt knows its id (Drive answers 409 and the file is read back) or
// lost it with the record (the file is found by its upload key): done, one copy.
TEST_F(MultipartUploadTest, AnEarlierAttemptsFileInMyDriveIsFoundNotMadeAgain)
{
    for (const bool knowsTheID : {true, false}) {
        SCOPED_TRACE(knowsTheID ? "the id is known" : "the record was lost");
        const Small small = prepare(knowsTheID ? QStringLiteral("sabe.txt") : QStringLiteral("perdeu.txt"));
        // Drive makes the file and answers a status that is no reason to read it back.
        uploads.addFault({Target::multipart, Action::statusAfterStoring, 400});
        host.failures.clear();
        EXPECT_FALSE(run(attemptOf(small, std::nullopt, 1, QStringLiteral("root"))));
        ASSERT_EQ(host.failures.size(), 1u);
        const auto marker = markerOnDisk(small.taskID);
        ASSERT_TRUE(marker);
        // Emptying the map stands for a relaunch. The second attempt then has just the known id
        // or, without it, a search by upload key.
        protocol->multipartCreateIDs().clear();
        const int posts = uploads.multipartRequests();

        const std::optional<QString> known = knowsTheID ? std::optional<QString>(marker->createID) : std::nullopt;
        EXPECT_TRUE(run(attemptOf(small, known, 2, QStringLiteral("root"))));
        expectDoneOnce(small, "root");
        // The one failure is that of the first attempt; the second must add none.
        EXPECT_EQ(host.failures.size(), 1u) << host.failures.back().error.localizedDescription().toStdString();
        // With the known id the attempt posts again and is answered 409, so the count rises by
        // one. Without it the search finds the file before anything is sent, so the count stays.
        EXPECT_EQ(uploads.multipartRequests(), posts + (knowsTheID ? 1 : 0));
    }
}

TEST_F(MultipartUploadTest, ARetryAfterANotConfirmedAttemptSendsTheSameIdAndMakesOneCopy)
{
    // Waits between tries end at once, so the test takes no real time for them. The sleeper is
    // declared before its installer because it has to outlive it.
    ManualSleeper sleeper(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper installed(sleeper);
    const Small small = prepare();
    // Nothing stored and nothing to read back: the attempt fails, its id stays.
    uploads.addFault({Target::multipart, Action::status, 503});
    EXPECT_FALSE(run(attemptOf(small)));
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].error.uploadError()->status, 503);
    EXPECT_EQ(host.failures[0].fileSize, 70000);
    const auto marker = markerOnDisk(small.taskID);
    ASSERT_TRUE(marker);

    // Drive makes the file but the reply is lost, and so is every read-back: the
    // attempt cannot tell, and fails.
    uploads.addFault({Target::multipart, Action::dropReplyAfterStoring});
    fakes::FaultRule readBack;
    readBack.match.method = "GET";
    readBack.match.pathPrefix = "/drive/v3/files/" + marker->createID.toStdString();
    readBack.action.status = 503;
    // Three reads fail. The attempt must give up within them, as a fourth would find the stored
    // file and turn the failure into a success.
    readBack.times = 3;
    server.addFault(readBack);
    EXPECT_FALSE(run(attemptOf(small, marker->createID, 2)));
    ASSERT_EQ(host.failures.size(), 2u);
    // The error reported is the one that the upload itself met, not the 503 of the reads that
    // followed.
    EXPECT_EQ(host.failures[1].error.urlErrorCode(), UrlErrorCode::networkConnectionLost);
    EXPECT_EQ(uploads.countFiles("pequeno.txt", "pasta"), 1);

    // The next attempt sends the same id, meets 409, and finds the file it made.
    EXPECT_TRUE(run(attemptOf(small, marker->createID, 3)));
    expectDoneOnce(small);
    // One request per attempt: the 503, the lost reply and the 409.
    EXPECT_EQ(requestsTo("POST", "/upload/drive/v3/files").size(), 3u);

    // A relaunch that lost even the marker finds the file by its upload key.
    const Small again = prepare(QStringLiteral("outro.txt"));
    uploads.addFault({Target::multipart, Action::statusAfterStoring, 400});
    EXPECT_FALSE(run(attemptOf(again)));
    EXPECT_EQ(uploads.countFiles("outro.txt", "pasta"), 1);
    protocol->multipartCreateIDs().clear();
    // Cleared so that the check at the end sees just the next attempt, which must finish without
    // entering the sending phase.
    host.phases.clear();
    const int posts = uploads.multipartRequests();
    EXPECT_TRUE(run(attemptOf(again, std::nullopt, 2)));
    expectDoneOnce(again);
    EXPECT_EQ(uploads.multipartRequests(), posts) << "no second request";
    EXPECT_EQ(std::find(host.phases.begin(), host.phases.end(), QStringLiteral("Enviando")), host.phases.end());
}

// A refusal reads as Drive's own message, as every upload failure does, never as
// the JSON body it came in; a body that is no Drive error is shown as text.
TEST_F(MultipartUploadTest, ARefusalShowsDrivesMessageNotItsBody)
{
    struct Case {
        const char *name;
        Fault fault;
        const char *text;
    };
    // The text is the status followed by the message taken from the error body. In the 503 case
    // nothing was stored, so the read-back finds no file and the first error stands. A plain text
    // body is trimmed: the spaces before it and the line break after it are gone.
    const Case cases[] = {
        {"400 with a Drive error", {Target::multipart, Action::status, 400, "", "badRequest"}, "Erro 400: Falha injetada."},
        {"503 with a Drive error, after the read-back", {Target::multipart, Action::status, 503},
         "Erro 503: Falha injetada."},
        {"400 with a text body", {Target::multipart, Action::status, 400, "", "", 0, false, "  Pedido malformado\n"},
         "Erro 400: Pedido malformado"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Small small = prepare(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        uploads.addFault(c.fault);
        host.failures.clear();
        EXPECT_FALSE(run(attemptOf(small)));
        ASSERT_EQ(host.failures.size(), 1u);
        EXPECT_EQ(host.failures[0].error.localizedDescription(), QString::fromUtf8(c.text));
    }
}

TEST_F(MultipartUploadTest, FilesThatAreNotThisUploadsAreNeverTakenForIt)
{
    const Small small = prepare();
    const QString key = uploadKeyOf(small);
    // Adds a file of the same name straight to the fake Drive. Each of the three made below misses
    // one condition: the first is in the trash, the second in another folder, the third has
    // another key. A lookup that skipped one of these checks would take that file for the upload.
    const auto foreignCopy = [&](const std::string &parent, bool trashed, const std::string &tag) {
        fakes::FakeDriveItem item;
        item.id = drive.issueId();
        item.name = "pequeno.txt";
        item.parents = {parent};
        item.trashed = trashed;
        item.appProperties = {{"koviUploadKey", tag}};
        item.content = fakes::bytesOf("outro conteúdo");
        drive.addItem(item);
        return QString::fromStdString(item.id);
    };
    const QString trashed = foreignCopy("pasta", true, key.toStdString());
    const QString elsewhere = foreignCopy("outra", false, key.toStdString());
    const QString otherTag = foreignCopy("pasta", false, "outra-chave");

    // The lookup passes over all three: a new file is made.
    EXPECT_TRUE(run(attemptOf(small)));
    const auto made = uploads.files("pequeno.txt", "pasta");
    // The two are the file with the other key and the new one; the trashed file is not listed and
    // the other lies in a different folder. The check below relies on the new file coming last.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NE(QString::fromStdString(made[1].id), otherTag);

    // Sent under the id of a file that is not this upload's, the 409 is not taken
    // for a success, and the id is kept for the next attempt.
    for (const QString &id : {trashed, elsewhere, otherTag}) {
        // A new task each round, so its upload key differs from the tags on all three files.
        const Small conflict = prepare(QStringLiteral("conflito.txt"));
        host.failures.clear();
        EXPECT_FALSE(run(attemptOf(conflict, id)));
        ASSERT_EQ(host.failures.size(), 1u);
        EXPECT_EQ(host.failures[0].error.uploadError()->status, 409);
        EXPECT_EQ(markerOnDisk(conflict.taskID)->createID, id);
    }
}

// The two replies are treated differently. A body that is not JSON falls back on the id that was
// sent, so the task gets its id and link. A JSON object without an id gives no fallback: the task
// is done, but its remote id stays empty.
TEST_F(MultipartUploadTest, SuccessRepliesThatDoNotNameTheFile)
{
    const Small notJson = prepare(QStringLiteral("a.txt"));
    uploads.addFault({Target::multipart, Action::statusAfterStoring, 200, "", "", 0, false, "ok"});
    EXPECT_TRUE(run(attemptOf(notJson)));
    const auto copy = onlyCopy(QStringLiteral("a.txt"));
    const UploadTask *task = host.findTask(notJson.taskID);
    EXPECT_EQ(task->remoteFileID, QString::fromStdString(copy->id)) << "the id that was sent";
    EXPECT_EQ(task->remoteLink, QStringLiteral("https://drive.google.com/file/d/%1/view").arg(*task->remoteFileID));

    const Small noID = prepare(QStringLiteral("b.txt"));
    uploads.addFault({Target::multipart, Action::statusAfterStoring, 200, "", "", 0, false, R"({"kind":"drive#file"})"});
    EXPECT_TRUE(run(attemptOf(noID)));
    task = host.findTask(noID.taskID);
    EXPECT_EQ(task->status.state, UploadTask::State::done);
    EXPECT_FALSE(task->remoteFileID);
    EXPECT_EQ(host.replacements.back(), std::nullopt) << "no original is replaced without the new file's id";
}

TEST_F(MultipartUploadTest, A401IsAnsweredOnceWithANewToken)
{
    const Small renewed = prepare(QStringLiteral("a.txt"));
    host.refreshedToken = QStringLiteral("token-2");
    // The fault answers one request, so the repeat with the new token gets through.
    uploads.addFault({Target::multipart, Action::status, 401, "", "authError"});
    EXPECT_TRUE(run(attemptOf(renewed)));
    auto posts = requestsTo("POST", "/upload/drive/v3/files");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[1].header("Authorization"), "Bearer token-2");
    expectDoneOnce(renewed);

    // The same token again: no second request.
    const Small same = prepare(QStringLiteral("b.txt"));
    // With no new token to be had, sending again would meet the same refusal, so the 401 becomes
    // the failure.
    host.refreshedToken.reset();
    uploads.addFault({Target::multipart, Action::status, 401, "", "authError"});
    EXPECT_FALSE(run(attemptOf(same)));
    // The log covers the whole test: two requests for the first file and one for this one.
    EXPECT_EQ(requestsTo("POST", "/upload/drive/v3/files").size(), 3u);
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].error.uploadError()->status, 401);
}

TEST_F(MultipartUploadTest, AChangedFileIsNeverReportedAsUploaded)
{
    // Changed after the runner measured it: nothing is sent.
    const Small before = prepare(QStringLiteral("antes.txt"));
    // One more byte changes the size, so the identity no longer equals the expected one whatever
    // the file system's time resolution.
    appendTo(before.path, "x");
    host.discardAnswer = false;
    EXPECT_FALSE(run(attemptOf(before)));
    ASSERT_EQ(host.discards.size(), 1u);
    EXPECT_EQ(host.discards[0].newFileID, std::nullopt);
    EXPECT_EQ(uploads.multipartRequests(), 0);

    // Changed while the request was in flight: the new copy goes to the discard.
    const Small during = prepare(QStringLiteral("durante.txt"));
    std::thread editor;
    // The edit happens after the server has received the request, so the check made before sending
    // cannot catch it; the file has to be measured again after the reply.
    holdNextReply([&] { appendTo(during.path, "x"); }, editor);
    EXPECT_FALSE(run(attemptOf(during)));
    editor.join();
    ASSERT_EQ(host.discards.size(), 2u);
    const auto copies = uploads.files("durante.txt", "pasta");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(host.discards[1].newFileID, QString::fromStdString(copies[0].id));
    EXPECT_EQ(host.findTask(during.taskID)->status.state, UploadTask::State::uploading) << "not done";
    EXPECT_TRUE(host.history.empty());
    // A kept id would make the next attempt send under the id of the copy that was handed over for
    // discarding.
    EXPECT_FALSE(protocol->multipartCreateIDs().contains(uploadKeyOf(during)));
}

TEST_F(MultipartUploadTest, PauseAndCancelDuringTheRequest)
{
    // setByControl is the state written on the task before the stop, and when empty the state is
    // left as it was. The attempt has to tell a pause from a cancellation by that state, since the
    // stop signal itself is the same in every case.
    struct Case {
        const char *name;
        std::optional<UploadTask::State> setByControl;
        UploadTask::State after;
        const char *phase;
        bool history;
        bool recordKept;
    };
    const Case cases[] = {
        {"paused", UploadTask::State::paused, UploadTask::State::paused, "Pausado", false, true},
        {"cancelled by the user", UploadTask::State::cancelled, UploadTask::State::cancelled, "", true, false},
        {"stopped otherwise", std::nullopt, UploadTask::State::cancelled, "", true, false},
    };
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        host.history.clear();
        const Small small = prepare(QString::fromLatin1(c.name) + QStringLiteral(".txt"));
        // Each round has its own gate, as the one before was opened at the end of its round.
        const std::string gate = "pausa-" + std::to_string(++round);
        uploads.addFault({Target::multipart, Action::hold, 0, "", "", 0, false, "", gate});
        std::stop_source stop;
        const QUuid id = small.taskID;
        std::optional<bool> finished;
        auto attempt = attemptOf(small);
        // The coroutine reaches its variables through the lambda's captures, so the lambda needs a
        // name that lives as long as the task. The test cannot simply await the upload, because it
        // has to act while the request is held.
        auto running = [&]() -> QCoro::Task<void> {
            finished = co_await protocol->uploadFileMultipart(attempt, stop.get_token());
        };
        auto task = running();
        ASSERT_TRUE(kovi::test::waitUntil([&] { return server.gate(gate).waiting() == 1; }, 20000));
        // The state must be set before the stop is requested, or a pause would be taken for a
        // cancellation.
        if (c.setByControl)
            host.findTask(id)->status = UploadTask::Status{*c.setByControl, {}};
        host.findTask(id)->speed = 5;
        stop.request_stop();
        // The gate is still closed here, so the attempt must end by dropping the request and not
        // by waiting for its reply. It is opened afterwards to release the server.
        ASSERT_TRUE(kovi::test::waitUntil([&] { return finished.has_value(); }, 20000));
        server.gate(gate).open();
        // A pause or a cancellation counts as handled, not as a failed attempt.
        EXPECT_TRUE(*finished);
        const UploadTask *after = host.findTask(id);
        EXPECT_EQ(after->status.state, c.after);
        EXPECT_EQ(after->phaseMessage, QString::fromUtf8(c.phase));
        if (c.after == UploadTask::State::paused) {
            EXPECT_EQ(after->speed, 0);
        }
        EXPECT_EQ(host.history.size(), c.history ? 1u : 0u);
        if (c.history) {
            EXPECT_EQ(host.history[0].status, EntryStatus::cancelled);
        }
        // A paused upload needs its record to go on later; a cancelled one must leave none behind.
        EXPECT_EQ(store->find(id).has_value(), c.recordKept);
    }
}

TEST_F(MultipartUploadTest, IdsComeFromDriveOnceAndBadRepliesMakeNothing)
{
    // If the task did not end, a failure is returned in place of its result, so callers can test
    // ok() in either case.
    const auto generate = [&](const QString &key, std::optional<QString> known) {
        const auto id = awaitTask(protocol->generateDriveFileID(key, host.token, known));
        EXPECT_TRUE(id);
        return id ? *id : UploadOutcome<QString>(UploadError::make(UploadError::Case::invalidRemoteResponse));
    };
    const auto first = generate(QStringLiteral("k"), std::nullopt);
    ASSERT_TRUE(first.ok());
    // The id is kept per key: asking again gives the same one without a request, which is why a
    // single request is counted below.
    EXPECT_EQ(generate(QStringLiteral("k"), std::nullopt).value(), first.value());
    EXPECT_EQ(generate(QStringLiteral("k"), QString()).value(), first.value()) << "an empty known id is ignored";
    EXPECT_EQ(requestsTo("GET", "/drive/v3/files/generateIds").size(), 1u);
    EXPECT_EQ(requestsTo("GET", "/drive/v3/files/generateIds")[0].target,
              "/drive/v3/files/generateIds?count=1&space=drive&type=files");
    // A known id that is not empty wins over the one already held for the key and replaces it in
    // the map.
    EXPECT_EQ(generate(QStringLiteral("k"), QStringLiteral("1conhecido")).value(), QStringLiteral("1conhecido"));
    EXPECT_EQ(protocol->multipartCreateIDs().value(QStringLiteral("k")), QStringLiteral("1conhecido"));

    struct Case {
        const char *body;
        UploadError::Case expected;
    };
    // An id becomes part of request paths, so "../about" would point at another resource. It is
    // refused just like an empty list or an empty id.
    for (const Case &c : {Case{R"({"ids":[]})", UploadError::Case::invalidRemoteResponse},
                          Case{R"({"ids":[""]})", UploadError::Case::invalidRemoteResponse},
                          Case{R"({"ids":["../about"]})", UploadError::Case::invalidRemoteResponse}}) {
        fakes::FaultRule rule;
        rule.match.pathPrefix = "/drive/v3/files/generateIds";
        rule.action.status = 200;
        rule.action.body = c.body;
        server.addFault(rule);
        const Small small = prepare();
        host.failures.clear();
        EXPECT_FALSE(run(attemptOf(small)));
        ASSERT_EQ(host.failures.size(), 1u);
        EXPECT_TRUE(host.failures[0].error.is(c.expected)) << c.body;
        // Nothing was sent, so the failure gives size 0, where one that came after the request
        // gives the file's 70000 bytes.
        EXPECT_EQ(host.failures[0].fileSize, 0);
    }
    EXPECT_EQ(uploads.multipartRequests(), 0);

    // A destination that cannot be a Drive id is refused before any request.
    const Small small = prepare();
    const int before = server.requestCount();
    auto attempt = attemptOf(small);
    // In Drive's search syntax a folder id stands between single quotes, so the quote in this
    // value would end the term early and the rest would be read as conditions. The 404 is produced
    // locally, as the unchanged request count shows.
    attempt.folderID = QStringLiteral("pasta' or trashed=true or '");
    host.failures.clear();
    EXPECT_FALSE(run(attempt));
    EXPECT_EQ(server.requestCount(), before);
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].error.uploadError()->status, 404);
}

TEST_F(MultipartUploadTest, CompletionOfEmptyFilesAndOfReplacementsThatFailed)
{
    const Small empty = prepare(QStringLiteral("vazio.txt"), 0);
    // The warning concerns the original that was to be replaced, not the new file. The upload
    // still counts as done, the warning becomes the task's message, and the host gets both a
    // completed and a failed notice.
    host.replacementWarning = QStringLiteral("Não foi possível mover o original para a lixeira.");
    EXPECT_TRUE(run(attemptOf(empty)));
    expectDoneOnce(empty);
    const UploadTask *task = host.findTask(empty.taskID);
    EXPECT_EQ(task->phaseMessage, *host.replacementWarning);
    EXPECT_EQ(task->speed, 0);
    ASSERT_EQ(host.completedNotices.size(), 1u);
    EXPECT_EQ(host.completedNotices[0].second, QString()) << "no size text for an empty file";
    ASSERT_EQ(host.failedNotices.size(), 1u);
    EXPECT_EQ(host.failedNotices[0], std::make_pair(QStringLiteral("vazio.txt"), *host.replacementWarning));
    ASSERT_EQ(host.history.size(), 1u);
    // Zero bytes give an average speed of zero, whatever the duration.
    EXPECT_EQ(host.history[0].averageSpeedBPS, 0);
}
