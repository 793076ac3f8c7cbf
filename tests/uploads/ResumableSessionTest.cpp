/*
 * Runs the upload protocol against a fake Drive on loopback and checks what was sent, what was
 * stored and what the caller is told. Most tests write a patterned file, open a session for it,
 * plant a fault in the fake and then run the chunk loop. A fault picks its request by target, may
 * let some matching requests pass first and acts a set number of times. Retry waits go through a
 * replaceable sleeper, so they are recorded instead of slept. The fake's counters and the server's
 * request log run on through a whole test, so loops compare against values read before each round.
 */
#include "UploadTestSupport.h"

#include "support/ManualSleeper.h"

#include <QThread>

#include <sys/stat.h>

#include <thread>

using kovi::test::awaitTask;
using uploadtest::kKiB;
using uploadtest::kMiB;
using kovi::test::ManualSleeper;
using Fault = fakes::FakeDriveUploads::Fault;
using Target = fakes::FakeDriveUploads::Target;
using Action = fakes::FakeDriveUploads::Action;
using ResumableProtocol::UploadCompletionResponse;

namespace {

const QString kMime = QStringLiteral("application/octet-stream");

// Uses 256 KiB chunks by default, so that files of a few hundred KiB already take several
// requests. That is also the unit in which a resumable session keeps bytes, so a smaller size
// would not do for a chunk that is not the last.
class ResumableSessionTest : public uploadtest::UploadFixture
{
protected:
    void SetUp() override
    {
        // The base has to run first: it is what makes the protocol object configured on the next
        // line.
        UploadFixture::SetUp();
        protocol->setChunkSizeOverride(256 * kKiB);
    }

    // A file of `size` bytes with a task and an open session for it.
    struct Upload {
        QUuid taskID;
        QString path;
        QByteArray bytes;
        // Describes the file as it was before the first chunk; the chunk loop is given it to
        // notice later changes.
        LocalFileIdentity identity;
        QUrl session;
    };
    // The file is written before its identity is taken and before the session is opened with its
    // size, so all three agree. A test that wants a mismatch changes the file after this returns.
    Upload prepare(qint64 size, const QString &name = QStringLiteral("grande.bin"))
    {
        Upload upload;
        // The size doubles as the pattern's seed, so files of different sizes also get different
        // bytes.
        upload.bytes = uploadtest::patternBytes(size, static_cast<quint32>(size));
        upload.path = writeFile(name, upload.bytes);
        upload.taskID = host.addTask(upload.path).id;
        upload.identity = identityOf(upload.path);
        upload.session = openSession(upload.taskID, name, size);
        return upload;
    }
    // Runs the chunk loop to its end from the given offset. A loop that hangs for 30 seconds fails
    // the test here, and the caller then gets an ordinary failure, so that no empty optional is
    // dereferenced.
    UploadOutcome<UploadCompletionResponse> send(const Upload &upload, qint64 offset = 0, std::stop_token stop = {})
    {
        auto result = awaitTask(protocol->uploadChunks(upload.taskID, upload.session, upload.path, upload.bytes.size(),
                                                       kMime, offset, upload.identity, std::nullopt, nullptr, stop),
                                30000);
        EXPECT_TRUE(result) << "the chunk loop did not end";
        if (!result)
            return UploadError::make(UploadError::Case::invalidRemoteResponse);
        return std::move(*result);
    }
    // Gives -1 when the query fails, a value that no real offset can equal, so a comparison in the
    // caller fails too.
    qint64 query(const Upload &upload)
    {
        const auto held = awaitTask(protocol->queryResumableOffset(upload.session, upload.bytes.size()));
        EXPECT_TRUE(held && held->ok());
        return held && held->ok() ? held->value() : -1;
    }
    // Compares id, size and MD5 with the single copy the fake holds under the file's name. An
    // ASSERT that fails here leaves only this helper; the calling test goes on.
    void expectStoredOnce(const Upload &upload, const UploadOutcome<UploadCompletionResponse> &result)
    {
        ASSERT_TRUE(result.ok()) << result.failure().localizedDescription().toStdString();
        const auto copy = onlyCopy(QFileInfo(upload.path).fileName());
        ASSERT_TRUE(copy);
        EXPECT_EQ(result.value().id, QString::fromStdString(copy->id));
        EXPECT_EQ(copy->size(), upload.bytes.size());
        EXPECT_EQ(QByteArray::fromStdString(copy->content->md5Hex()), uploadtest::md5Hex(upload.bytes));
    }
    // Returns all waits since the sleeper was made, in seconds. A test that shares one sleeper
    // between rounds has to drop the earlier ones itself.
    static std::vector<double> waitsOf(const ManualSleeper &sleeper)
    {
        std::vector<double> seconds;
        for (const auto &request : sleeper.requests())
            seconds.push_back(std::chrono::duration<double>(request.duration).count());
        return seconds;
    }
};

}

TEST_F(ResumableSessionTest, TheFileGoesInChunksWithItsRangesAndOnlyTheOpeningCarriesTheToken)
{
    protocol->setChunkSizeOverride(std::nullopt); // the settings' default: 16 MiB
    // 16 MiB plus a rest of 4 MiB makes exactly two chunks, the second starting at byte 16777216.
    const Upload upload = prepare(20 * kMiB);
    const auto result = send(upload);
    expectStoredOnce(upload, result);
    EXPECT_EQ(result.value().webViewLink, QStringLiteral("https://drive.google.com/file/d/%1/view").arg(*result.value().id));

    const auto opening = requestsTo("POST", "/upload/drive/v3/files");
    ASSERT_EQ(opening.size(), 1u);
    EXPECT_EQ(opening[0].header("Authorization"), "Bearer token-1");
    EXPECT_EQ(opening[0].header("X-Upload-Content-Length"), std::to_string(20 * kMiB));
    EXPECT_EQ(opening[0].target,
              "/upload/drive/v3/files?uploadType=resumable&supportsAllDrives=true&fields=id,name,webViewLink");
    const auto chunks = requestsTo("PUT", "/upload/drive/v3/files");
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].header("Content-Range"), "bytes 0-16777215/20971520");
    EXPECT_EQ(chunks[1].header("Content-Range"), "bytes 16777216-20971519/20971520");
    for (const auto &chunk : chunks)
        EXPECT_FALSE(chunk.hasHeader("Authorization")) << "the session address alone authorises its chunks";
    EXPECT_EQ(uploads.bytesReceived(), 20 * kMiB) << "every byte sent once";

    const UploadTask &task = host.task();
    EXPECT_EQ(task.bytesUploaded, 20 * kMiB);
    EXPECT_DOUBLE_EQ(task.progress, 0.99) << "done is for the completion to say";
    EXPECT_FALSE(protocol->hasProgressThrottle(task.id, std::nullopt)) << "the final update ends the stream";
}

TEST_F(ResumableSessionTest, WaitsAndRefreshesContinueFromWhatTheSessionHolds)
{
    // Each wait ends at once but is still recorded, so even the 120 second case takes no real
    // time.
    ManualSleeper sleeper(ManualSleeper::Mode::completeAtOnce);
    // Declared after the sleeper, so it is destroyed first and never leaves a dead sleeper
    // installed.
    Async::ScopedSleeper installed(sleeper);
    struct Case {
        const char *name;
        Fault fault;
        // The seconds expected in this round alone; empty when the loop must go on without
        // waiting.
        std::vector<double> waits;
        // Null leaves the shown phase unchecked.
        const char *phase;
        int refreshes;
    };
    // The 1 at the end of each fault lets the first chunk through, so the trouble starts with 256
    // KiB already held. A wait named by the server is capped at 120 s, and without one the first
    // wait is 2 s. The phase text shows whole seconds, so 2.5 reads as 2. A 401 refreshes the
    // token and does not wait.
    const Case cases[] = {
        {"503 without Retry-After", {Target::chunk, Action::status, 503, "", "", 0, false, "", "", 1}, {2}, "Limite do Drive — aguardando 2s", 0},
        {"429 naming 600 s", {Target::chunk, Action::status, 429, "600", "", 0, false, "", "", 1}, {120}, "Limite do Drive — aguardando 120s", 0},
        {"429 naming 2.5 s", {Target::chunk, Action::status, 429, "2.5", "", 0, false, "", "", 1}, {2.5}, "Limite do Drive — aguardando 2s", 0},
        {"403 rate limit", {Target::chunk, Action::status, 403, "", "userRateLimitExceeded", 0, false, "", "", 1}, {2}, "Limite do Drive — aguardando 2s", 0},
        {"401", {Target::chunk, Action::status, 401, "", "authError", 0, false, "", "", 1}, {}, nullptr, 1},
        {"cut reply after the bytes were stored", {Target::chunk, Action::statusAfterStoring, 500, "", "", 0, false, "", "", 1}, {2}, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto waitsBefore = sleeper.requests().size();
        const int refreshesBefore = host.forcedRefreshes;
        // Four full chunks and one of 100 bytes, so there is still work to do after the faulty
        // second request.
        const Upload upload = prepare(1 * kMiB + 100, QString::fromLatin1(c.name) + QStringLiteral(".bin"));
        const int fault = uploads.addFault(c.fault);
        const auto result = send(upload);
        expectStoredOnce(upload, result);
        // Proves that the fault really happened; without it a fault that matched nothing would
        // look like a good recovery.
        EXPECT_EQ(uploads.faultHits(fault), 1);
        std::vector<double> waits = waitsOf(sleeper);
        // The sleeper also holds the waits of earlier rounds; cut them off before comparing.
        waits.erase(waits.begin(), waits.begin() + static_cast<std::ptrdiff_t>(waitsBefore));
        EXPECT_EQ(waits, c.waits);
        EXPECT_EQ(host.forcedRefreshes - refreshesBefore, c.refreshes);
        if (c.phase) {
            EXPECT_NE(std::find(host.phases.begin(), host.phases.end(), QString::fromUtf8(c.phase)), host.phases.end());
        }
    }
}

// The wait doubles from 2 s up to 16 and then stays at 30. The ninth 503 is not waited for: it
// becomes the result, with its status kept.
TEST_F(ResumableSessionTest, NineRetryRepliesInARowEndTheCallAfterEightWaits)
{
    ManualSleeper sleeper(ManualSleeper::Mode::completeAtOnce);
    Async::ScopedSleeper installed(sleeper);
    const Upload upload = prepare(300 * kKiB);
    // Passes no request first, and -1 keeps the fault acting without end. It hits chunks only, so
    // the offset queries in between succeed.
    uploads.addFault({Target::chunk, Action::status, 503, "", "", 0, false, "", "", 0, -1});
    const auto result = send(upload);
    ASSERT_FALSE(result.ok());
    const UploadError *error = result.failure().uploadError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, UploadError::Case::httpError);
    EXPECT_EQ(error->status, 503);
    EXPECT_EQ(waitsOf(sleeper), (std::vector<double>{2, 4, 8, 16, 30, 30, 30, 30}));
    // These queries succeed but report no new bytes, and the waits keep growing: a good query
    // alone does not reset the count.
    EXPECT_EQ(uploads.statusQueries(), 8) << "each wait is followed by an offset query";
    EXPECT_EQ(uploads.countFiles("grande.bin", "pasta"), 0);
}

TEST_F(ResumableSessionTest, RepliesThatNoRetryChangesEndTheCall)
{
    struct Case {
        Fault fault;
        UploadError::Case expected;
    };
    const Case cases[] = {
        {{Target::chunk, Action::status, 403, "", "storageQuotaExceeded"}, UploadError::Case::driveStorageFull},
        {{Target::chunk, Action::expireSession, 404}, UploadError::Case::expiredResumableSession},
        {{Target::chunk, Action::expireSession, 410}, UploadError::Case::expiredResumableSession},
        {{Target::chunk, Action::status, 400}, UploadError::Case::httpError},
    };
    for (const Case &c : cases) {
        const Upload upload = prepare(600 * kKiB);
        // A fault acts once unless told otherwise, so a loop that retried the 400 or the full
        // storage would get through and fail the check below.
        uploads.addFault(c.fault);
        const auto result = send(upload);
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.failure().is(c.expected)) << result.failure().localizedDescription().toStdString();
    }
    // All rounds use the same file name, so one count covers the four of them.
    EXPECT_EQ(uploads.countFiles("grande.bin", "pasta"), 0);
}

TEST_F(ResumableSessionTest, AllBytesHeldCountsOnlyWithDrivesCompletionReply)
{
    struct Case {
        const char *name;
        Fault fault;
        // True when the call must return the stored file; false when it must end in
        // invalidResumeResponse with no file left under that name.
        bool completes;
    };
    const Case cases[] = {
        // The last chunk answered with 308 at the total, the file not made: a status
        // query says 308 again, and no upload is reported.
        {"308 at the total, no file", {Target::lastChunk, Action::lastChunkAs308, 0, "", "", 0, false}, false},
        // The same 308, but Drive did make the file: the status query names it.
        {"308 at the total, file made", {Target::lastChunk, Action::lastChunkAs308, 0, "", "", 0, true}, true},
        // A Range beyond the file's last byte is no answer to trust.
        {"Range beyond the total", {Target::chunk, Action::rangeBeyondTotal}, false},
        {"last chunk without Range", {Target::lastChunk, Action::omitRange}, false},
        // A Range that does not move past where the chunk started.
        {"Range not moving", {Target::chunk, Action::shortRange, 0, "", "", 0, false, "", "", 1}, false},
        // A 2xx whose body names no file: the status query does.
        {"2xx that is no JSON", {Target::lastChunk, Action::statusAfterStoring, 200, "", "", 0, false, "ok"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name) + QStringLiteral(".bin");
        // 600 KiB are chunks of 256, 256 and 88 KiB, so a fault on the last chunk meets a session
        // that already holds 512 KiB.
        const Upload upload = prepare(600 * kKiB, name);
        const int queriesBefore = uploads.statusQueries();
        uploads.addFault(c.fault);
        const auto result = send(upload);
        if (c.completes) {
            expectStoredOnce(upload, result);
            // The chunk's own reply named no file here, so the id can only have come from a status
            // query.
            EXPECT_GE(uploads.statusQueries(), queriesBefore + 1);
        } else {
            ASSERT_FALSE(result.ok());
            EXPECT_TRUE(result.failure().is(UploadError::Case::invalidResumeResponse))
                << result.failure().localizedDescription().toStdString();
            EXPECT_EQ(uploads.countFiles(name.toStdString(), "pasta"), 0);
        }
    }
}

TEST_F(ResumableSessionTest, ShortOrMissingRangesAreFollowedToTheEnd)
{
    protocol->setChunkSizeOverride(512 * kKiB);
    const Upload shortened = prepare(2 * kMiB, QStringLiteral("curto.bin"));
    // The first chunk passes and fills 512 KiB. Of the second only 256 KiB are kept, so the
    // session holds 786432 bytes and the third chunk runs from there to 1310719.
    uploads.addFault({Target::chunk, Action::shortRange, 0, "", "", 256 * kKiB, false, "", "", 1});
    expectStoredOnce(shortened, send(shortened));
    // Read before the second upload starts, so index 2 is this file's third PUT. A status query is
    // a PUT as well, so finding a chunk there also shows that a short Range needs no query.
    const auto ranges = requestsTo("PUT", "/upload/drive/v3/files");
    ASSERT_GE(ranges.size(), 3u);
    EXPECT_EQ(ranges[2].header("Content-Range"), "bytes 786432-1310719/2097152") << "the next chunk starts where Drive stopped";

    const Upload unnamed = prepare(2 * kMiB, QStringLiteral("sem-range.bin"));
    // Read after the first upload, so that only queries of this second one count.
    const int queries = uploads.statusQueries();
    uploads.addFault({Target::chunk, Action::omitRange, 0, "", "", 0, false, "", "", 1});
    expectStoredOnce(unnamed, send(unnamed));
    EXPECT_EQ(uploads.statusQueries(), queries + 1) << "a 308 without Range is followed by an offset query";
}

TEST_F(ResumableSessionTest, ALostFinalReplyIsSettledByTheSessionNotByASecondCopy)
{
    const Upload upload = prepare(700 * kKiB);
    // The fake stores the last bytes and then drops the connection, so the sender cannot tell
    // whether the file was made.
    uploads.addFault({Target::lastChunk, Action::dropReplyAfterStoring});
    const auto lost = send(upload);
    ASSERT_FALSE(lost.ok());
    // A lost connection goes back to the caller; the chunk loop does not retry it by itself.
    EXPECT_EQ(lost.failure().urlErrorCode(), UrlErrorCode::networkConnectionLost);

    EXPECT_EQ(query(upload), upload.bytes.size());
    const int chunksBefore = uploads.chunkRequests();
    // Starting at the file's size leaves no byte to send, so the loop can only ask the session for
    // the finished file.
    const auto settled = send(upload, upload.bytes.size());
    expectStoredOnce(upload, settled);
    EXPECT_EQ(uploads.chunkRequests(), chunksBefore) << "no byte sent again";
}

TEST_F(ResumableSessionTest, ACutInTheMiddleOfAChunkResumesFromTheSessionsOffset)
{
    protocol->setChunkSizeOverride(1 * kMiB);
    const Upload upload = prepare(3 * kMiB + 5);
    // The first 1 MiB chunk arrives whole, the second breaks off after 600 KiB.
    uploads.addFault({Target::chunk, Action::cut, 0, "", "", 600 * kKiB, false, "", "", 1});
    const auto cut = send(upload);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.failure().urlErrorCode(), UrlErrorCode::networkConnectionLost);
    // 1 MiB and two full units of the cut chunk are held. The other 88 KiB that had arrived are
    // dropped and must be sent again.
    const qint64 held = query(upload);
    EXPECT_EQ(held, 1 * kMiB + 512 * kKiB) << "Drive keeps whole 256 KiB units of a cut chunk";
    expectStoredOnce(upload, send(upload, held));
}

TEST_F(ResumableSessionTest, AFileThatChangesIsNeverReportedAsUploaded)
{
    // Between two chunks, while Drive takes the second one, the file grows, is
    // touched, or has a sampled block rewritten with its time put back: no byte of
    // the third chunk is ever sent (its request may open, the check runs as its
    // body is about to go).
    const auto grow = [](const QString &path) { appendTo(path, "mais"); };
    const auto touch = [](const QString &path) {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        // Moves only the modification time, by one second; size and content stay, so the time
        // alone has to give the change away.
        const timespec times[2] = {status.st_atim, {status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    };
    // The size stays and the modification time is put back, so neither of them can reveal the
    // change.
    const auto rewriteSample = [](const QString &path) {
        struct stat status {};
        ::stat(QFile::encodeName(path).constData(), &status);
        QFile file(path);
        file.open(QIODevice::ReadWrite);
        file.seek(10); // inside the first sample
        file.write("XYZ");
        // Closing flushes the buffered write, which sets a new modification time. It has to come
        // before the old time is restored, or the restored one would be lost.
        file.close();
        const timespec times[2] = {status.st_atim, status.st_mtim};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
    };
    int round = 0;
    const std::function<void(const QString &)> changes[] = {grow, touch, rewriteSample};
    for (const auto &change : changes) {
        const QString name = QStringLiteral("entre-%1.bin").arg(++round);
        const Upload between = prepare(1 * kMiB, name);
        // A gate and a file name of its own for each round, so that no round depends on the state
        // another one left.
        const std::string gate = "meio-" + std::to_string(round);
        const auto puts = requestsTo("PUT", "/upload/drive/v3/files").size();
        const std::int64_t bytesBefore = uploads.bytesReceived();
        // Lets the first chunk pass and holds the second until the gate opens.
        uploads.addFault({Target::chunk, Action::hold, 0, "", "", 0, false, "", gate, 1});
        // This thread is busy inside send, so a second one has to change the file while the
        // request is held.
        std::thread changer([&] {
            if (server.gate(gate).waitForWaiting(1, std::chrono::seconds(20)))
                change(between.path);
            // Opens even when the wait timed out, or the held request would keep the upload stuck.
            server.gate(gate).open();
        });
        const auto changed = send(between);
        // Join before any ASSERT: one that returned with the thread still joinable would end the
        // whole process.
        changer.join();
        ASSERT_FALSE(changed.ok()) << name.toStdString();
        EXPECT_TRUE(changed.failure().is(UploadError::Case::localFileChanged)) << name.toStdString();
        EXPECT_EQ(uploads.countFiles(name.toStdString(), "pasta"), 0);
        // The file has four chunks; just the first two may arrive, 512 KiB in all.
        EXPECT_EQ(uploads.bytesReceived() - bytesBefore, 2 * 256 * kKiB) << name.toStdString();
        // Two sent chunks, and at most one more request that opened but carried no body.
        EXPECT_LE(requestsTo("PUT", "/upload/drive/v3/files").size(), puts + 3) << name.toStdString();
    }

    // After Drive took the last byte: the new file's id comes with the failure.
    const Upload after = prepare(600 * kKiB, QStringLiteral("depois.bin"));
    // Holds the reply to the last chunk, so the edit falls between the arrival of the last byte
    // and the end of the call.
    uploads.addFault({Target::lastChunk, Action::hold, 0, "", "", 0, false, "", "fim"});
    std::thread editor([&] {
        if (server.gate("fim").waitForWaiting(1, std::chrono::seconds(20)))
            appendTo(after.path, "mais");
        server.gate("fim").open();
    });
    const auto late = send(after);
    editor.join();
    ASSERT_FALSE(late.ok());
    const UploadError *error = late.failure().uploadError();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, UploadError::Case::localFileChangedAfterCompletion);
    // The copy in Drive is left in place, holding the bytes from before the edit.
    const auto stored = uploads.files("depois.bin", "pasta");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(error->createdFileID, QString::fromStdString(stored[0].id));
}

TEST_F(ResumableSessionTest, OffsetQueriesReportWhatTheSessionHolds)
{
    protocol->setChunkSizeOverride(512 * kKiB);
    const Upload upload = prepare(1 * kMiB + 1);
    EXPECT_EQ(query(upload), 0);
    // 100 KiB is less than one unit of 256 KiB, so the session stays at zero.
    uploads.addFault({Target::chunk, Action::cut, 0, "", "", 100 * kKiB});
    EXPECT_FALSE(send(upload).ok());
    EXPECT_EQ(query(upload), 0) << "a cut chunk keeps no partial unit";

    struct Case {
        Fault fault;
        std::function<bool(const UploadFailure &)> expected;
    };
    // Builds a check for one status. The status is captured by value because the inner lambda
    // outlives this call, and the error is read only once its kind is known.
    const auto httpStatus = [](int status) {
        return [status](const UploadFailure &failure) {
            return failure.is(UploadError::Case::httpError) && failure.uploadError()->status == status;
        };
    };
    // Each fault acts once, so a query that retried by itself would succeed and fail the test: 503
    // and 401 go straight to the caller. The expiry comes last because it ends the session the
    // rows share.
    const Case cases[] = {
        {{Target::statusQuery, Action::status, 503}, httpStatus(503)},
        {{Target::statusQuery, Action::status, 401}, httpStatus(401)},
        {{Target::statusQuery, Action::rangeBeyondTotal},
         [](const UploadFailure &failure) { return failure.is(UploadError::Case::invalidResumeResponse); }},
        {{Target::statusQuery, Action::expireSession, 410},
         [](const UploadFailure &failure) { return failure.is(UploadError::Case::expiredResumableSession); }},
    };
    for (const Case &c : cases) {
        uploads.addFault(c.fault);
        const auto held = awaitTask(protocol->queryResumableOffset(upload.session, upload.bytes.size()));
        ASSERT_TRUE(held);
        ASSERT_FALSE(held->ok());
        EXPECT_TRUE(c.expected(held->failure())) << held->failure().localizedDescription().toStdString();
    }

    // Needs an upload of its own, as the session above has expired. A finished session still
    // answers with the full size.
    const Upload done = prepare(700 * kKiB, QStringLiteral("feito.bin"));
    ASSERT_TRUE(send(done).ok());
    EXPECT_EQ(query(done), done.bytes.size());
}

TEST_F(ResumableSessionTest, SessionAddressesOutsideTheUploadHostNeverReceiveBytes)
{
    const Upload upload = prepare(300 * kKiB);
    // Read after prepare, which itself sends the request that opens the session.
    const int before = server.requestCount();
    // Same path on another host name of this very computer: still refused.
    QUrl foreign = upload.session;
    // Port, path and upload id stay as they were; only the host name differs.
    foreign.setHost(QStringLiteral("localhost"));
    for (const QUrl &address : {foreign, QUrl(QStringLiteral("https://evil.example/upload?upload_id=x")),
                                QUrl(QStringLiteral("file:///tmp/x"))}) {
        const auto sent = awaitTask(protocol->uploadChunks(upload.taskID, address, upload.path, upload.bytes.size(),
                                                           kMime, 0, upload.identity));
        ASSERT_TRUE(sent);
        ASSERT_FALSE(sent->ok());
        EXPECT_TRUE(sent->failure().is(UploadError::Case::expiredResumableSession)) << "the upload opens a new session";
        const auto held = awaitTask(protocol->queryResumableOffset(address, upload.bytes.size()));
        ASSERT_TRUE(held);
        EXPECT_TRUE(!held->ok() && held->failure().is(UploadError::Case::expiredResumableSession));
    }
    // Neither the chunk loop nor the offset query may have sent anything for the three addresses.
    EXPECT_EQ(server.requestCount(), before);

    // A Location that names another host is no session either.
    uploads.setSessionLocationBase("http://localhost:" + std::to_string(server.port()));
    // The fake does open a session here, but the address it names is refused, so the caller gets a
    // text and no URL.
    const auto started = awaitTask(protocol->startResumableSession(upload.taskID, host.token, QStringLiteral("a.bin"),
                                                                   kMime, 10, QStringLiteral("pasta")));
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->sessionURL);
    EXPECT_EQ(started->failureText, QStringLiteral("Servidor não retornou URL de upload"));
    EXPECT_FALSE(started->isFinal);
}

TEST_F(ResumableSessionTest, OpeningASessionRefreshesOnceAndExplainsFailures)
{
    // No file is written at this path: opening a session works from the name, type and size passed
    // in.
    const QUuid taskID = host.addTask(folder.filePath(QStringLiteral("a.bin"))).id;
    const auto start = [&](const QString &folderID) {
        auto started = awaitTask(protocol->startResumableSession(taskID, host.token, QStringLiteral("a.bin"), kMime, 10,
                                                                 folderID));
        EXPECT_TRUE(started);
        return started.value_or(DriveUploadProtocol::SessionStart{});
    };

    host.refreshedToken = QStringLiteral("token-2");
    // Rejects the first opening only; the second request has to carry the refreshed token.
    uploads.addFault({Target::sessionStart, Action::status, 401, "", "authError"});
    auto started = start(QStringLiteral("pasta"));
    EXPECT_TRUE(started.sessionURL);
    auto opens = requestsTo("POST", "/upload/drive/v3/files");
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[1].header("Authorization"), "Bearer token-2");

    // Now the request after the refresh is rejected too, and that second 401 becomes the answer.
    uploads.addFault({Target::sessionStart, Action::status, 401, "", "authError", 0, false, "", "", 0, 2});
    started = start(QStringLiteral("pasta"));
    EXPECT_FALSE(started.sessionURL);
    EXPECT_TRUE(started.failureText->startsWith(QStringLiteral("Servidor rejeitou upload (HTTP 401)")));
    EXPECT_FALSE(started.isFinal);
    // Two requests from the first opening and two from this one.
    EXPECT_EQ(requestsTo("POST", "/upload/drive/v3/files").size(), 4u) << "one refresh per opening";

    const QString missing = QStringLiteral("A pasta de destino não existe mais no Drive ou esta conta não tem acesso a ela.");
    started = start(QStringLiteral("naoexiste"));
    EXPECT_EQ(started.failureText, missing);
    // A missing folder and full storage are final; a rejected token, an unusable address and a
    // network failure are not.
    EXPECT_TRUE(started.isFinal);

    const int before = server.requestCount();
    started = start(QStringLiteral("x' or name contains 'a"));
    EXPECT_EQ(started.failureText, missing);
    EXPECT_TRUE(started.isFinal);
    EXPECT_EQ(server.requestCount(), before) << "an id that cannot be Drive's is refused before any request";

    uploads.addFault({Target::sessionStart, Action::status, 403, "", "storageQuotaExceeded"});
    started = start(QStringLiteral("pasta"));
    EXPECT_TRUE(started.isFinal);
    EXPECT_EQ(started.failureText,
              QStringLiteral("O Google Drive desta conta está sem espaço. Libere espaço ou use outra conta e tente de novo."));

    // Has to stay the last step, since no later request could reach the server.
    server.stop();
    started = start(QStringLiteral("pasta"));
    ASSERT_TRUE(started.failureText);
    EXPECT_TRUE(started.failureText->startsWith(QStringLiteral("Erro de rede: ")));
    // The text is meant for the user, so the server's address must not show up in it.
    EXPECT_FALSE(started.failureText->contains(QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(started.isFinal);
}

TEST_F(ResumableSessionTest, AStopEndsTheLoopAsACancellation)
{
    // In this mode a wait stays pending until the test moves the time on. This test never does, so
    // only the stop can end it.
    ManualSleeper sleeper(ManualSleeper::Mode::waitForAdvance);
    Async::ScopedSleeper installed(sleeper);
    const Upload upload = prepare(600 * kKiB);
    uploads.addFault({Target::chunk, Action::status, 503, "30"});
    std::stop_source stop;
    std::optional<UploadOutcome<UploadCompletionResponse>> result;
    // The coroutine reads its captures through this lambda object, so the lambda needs a name and
    // must live until the task has ended.
    auto run = [&]() -> QCoro::Task<void> {
        result.emplace(co_await protocol->uploadChunks(upload.taskID, upload.session, upload.path, upload.bytes.size(),
                                                       kMime, 0, upload.identity, std::nullopt, nullptr, stop.get_token()));
    };
    auto running = run();
    // Stop only once the loop is in its retry wait; earlier, the stop would hit a request instead.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return sleeper.waitingCount() == 1; }));
    stop.request_stop();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->failure().isCancellation());
}

TEST_F(ResumableSessionTest, ProgressIsThrottledPerStreamAndFinalUpdatesAlwaysPass)
{
    UploadTask &task = host.addTask(folder.filePath(QStringLiteral("p.bin")));
    const QUuid id = task.id;
    const double start = 0;
    // Being the first of its stream, this update is shown at once; the throttle counts from here.
    protocol->publishProgress(id, 1000, 10 * kMiB, start);
    EXPECT_EQ(host.task().bytesUploaded, 1000);
    EXPECT_TRUE(host.task().persistenceCheckpointAt) << "the first update starts the checkpoint clock";
    protocol->publishProgress(id, 1000 + 512 * kKiB, 10 * kMiB, start);
    EXPECT_DOUBLE_EQ(host.task().progress, 1000.0 / (10 * kMiB)) << "less than 0.1 s later: not shown";
    EXPECT_EQ(host.task().bytesUploaded, 1000 + 512 * kKiB) << "but what Drive confirmed is counted";
    // Bytes still on their way move the bar, never the count.
    QThread::msleep(120);
    protocol->publishBytesInFlight(id, 3 * kMiB, 10 * kMiB, start);
    // 3 MiB of 10 MiB; the confirmed count stays at the earlier value.
    EXPECT_DOUBLE_EQ(host.task().progress, 0.3);
    EXPECT_EQ(host.task().bytesUploaded, 1000 + 512 * kKiB);
    // Follows the last shown update at once, well inside 0.1 s, yet passes because it reaches the
    // total.
    protocol->publishProgress(id, 10 * kMiB, 10 * kMiB, start);
    EXPECT_EQ(host.task().bytesUploaded, 10 * kMiB);
    EXPECT_DOUBLE_EQ(host.task().progress, 0.99);
    EXPECT_FALSE(protocol->hasProgressThrottle(id, std::nullopt));

    // A checkpoint of 256 MiB or more writes the record's byte count.
    addRecord(host.task());
    // The stream ended above, so this starts a new one with a single byte as its base.
    protocol->publishProgress(id, 1, 1024 * kMiB, start);
    QThread::msleep(120);
    // Nearly 300 MiB further on, which is over the 256 MiB step, and still short of the 1 GiB
    // total, so it is not a final update.
    protocol->publishProgress(id, 300 * kMiB, 1024 * kMiB, start);
    EXPECT_EQ(store->find(id)->bytesTransferred, 300 * kMiB);

    // A file of a folder upload changes its row and the folder's totals, not the record.
    UploadTask &folderTask = host.addTask(folder.path());
    // The folder's progress is measured against this total, not the file's 200: 100 of 300 bytes
    // is a third.
    folderTask.bytesTotal = 300;
    folderTask.subFiles.resize(2);
    // Copied out because the calls below look the task up by its id.
    const QUuid folderID = folderTask.id;
    addRecord(folderTask);
    auto tracker = std::make_shared<UploadAggregateProgressTracker>(2);
    // The index picks the row, and the tracker adds up the files of the folder. The pointer is
    // lent; the test keeps the tracker alive.
    protocol->publishProgress(folderID, 100, 200, start, 1, tracker.get());
    // Kept for the checks further down, which see later updates through it; no task is added in
    // between.
    const UploadTask *updated = host.findTask(folderID);
    EXPECT_EQ(updated->subFiles[1].bytesReceived, 100);
    EXPECT_EQ(updated->subFiles[1].totalBytes, 200);
    EXPECT_EQ(updated->bytesUploaded, 100);
    EXPECT_NEAR(updated->progress, 100.0 / 300.0, 1e-9);
    EXPECT_TRUE(protocol->hasProgressThrottle(folderID, 1));
    EXPECT_FALSE(protocol->hasProgressThrottle(folderID, std::nullopt)) << "index 0 and no index are different streams";
    EXPECT_EQ(store->find(folderID)->bytesTransferred, 0);
    // Real time has to pass, or the throttle would hold back the next update of this stream.
    QThread::msleep(120);
    protocol->publishBytesInFlight(folderID, 100 + 600 * kKiB, 2 * kMiB, start, 1, tracker.get());
    EXPECT_EQ(updated->subFiles[1].bytesReceived, 100 + 600 * kKiB) << "the row's bar follows the bytes sent";
    EXPECT_EQ(updated->bytesUploaded, 100) << "the folder counts what Drive confirmed";
}

TEST(UploadProgressTotals, EachFilesLatestReportCounts)
{
    UploadAggregateProgressTracker tracker(3);
    tracker.update(0, 100);
    tracker.update(0, 300);
    // Reports replace each other: after 100, 300 and 200 file 0 counts 200, not 600, and the total
    // may go down.
    EXPECT_EQ(tracker.update(0, 200).totalSent, 200);
    // A negative count adds nothing to the total.
    EXPECT_EQ(tracker.update(1, -5).totalSent, 200);
    // There are three files, so index 7 is ignored.
    EXPECT_EQ(tracker.update(7, 1000).totalSent, 200);
    const auto totals = tracker.update(2, 50);
    // 200 from file 0 and 50 from file 2.
    EXPECT_EQ(totals.totalSent, 250);
    EXPECT_GT(totals.speed, 0);
    // The calls above take almost no time. The elapsed time counts as at least 0.01 s, which caps
    // the speed at 25000 bytes per second here.
    EXPECT_LE(totals.speed, 250 / 0.01);
}
