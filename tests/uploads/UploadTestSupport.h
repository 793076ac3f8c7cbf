/*
 * Lets a test run the Drive upload protocol against a loopback server and look at both sides of
 * the exchange. The fixture points the Google endpoints at the fake server, then builds a protocol
 * that works on a recording host, a pending-transfer store and HTTP sessions, all owned by the
 * fixture. The protocol calls back into the host, which logs the calls and answers from fields the
 * test sets beforehand. What reached the server is read from its request log and from the fake
 * Drive's files. The endpoint override is process-wide, so teardown has to undo it.
 */
#pragma once

#include "fakes/FakeDrive.h"
#include "fakes/FakeDriveUploads.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/TransferPersistenceStore.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "support/AwaitTask.h"
#include "uploads/protocol/DriveUploadProtocol.h"
#include "uploads/protocol/LocalFileIdentityReader.h"
#include "uploads/protocol/UploadHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace uploadtest {

inline constexpr qint64 kKiB = 1024;
// The 64-bit type keeps large products from overflowing: 3000 * kMiB is 3145728000, more than a
// 32-bit int holds.
inline constexpr qint64 kMiB = 1024 * 1024;

// An upload queue of one or more tasks that records what the protocols ask of it.
class RecordingHost final : public UploadHost
{
public:
    // The arguments of one failTask call, kept so that a test can check the attempt number and the
    // limit the protocol passed.
    struct FailCall {
        UploadFailure error;
        QUuid taskID;
        QString uploadName;
        qint64 fileSize = 0;
        qint64 attempt = 0;
        qint64 attempts = 0;
    };
    struct DiscardCall {
        QUuid taskID;
        std::optional<QString> newFileID;
    };

    // Held by value, so another addTask may reallocate the vector and leave dangling the
    // references and pointers that addTask, task and findTask gave out. Add the tasks first, or
    // look them up again by id.
    std::vector<UploadTask> tasks;
    std::vector<FailCall> failures;
    std::vector<DiscardCall> discards;
    std::vector<std::optional<QString>> replacements;
    std::vector<std::pair<QString, QString>> completedNotices;
    std::vector<std::pair<QString, QString>> failedNotices;
    std::vector<UploadHistoryRecord> history;
    std::vector<QString> phases; // every phase text a task showed
    int reloads = 0;
    int tokenRequests = 0;
    int forcedRefreshes = 0;
    QString token = QStringLiteral("token-1");
    // What a forced refresh gives; none keeps `token`.
    std::optional<QString> refreshedToken;
    // Wins over `token` and `refreshedToken`: accessToken then answers nullopt, though the request
    // is still counted.
    bool noToken = false;
    std::optional<QString> replacementWarning;
    bool discardAnswer = false;
    // Runs on every change of a task, on the main thread (tests change files here).
    std::function<void(const UploadTask &)> onTaskChanged;

    // The task starts in the uploading state, with its name taken from the last part of the path:
    // "/tmp/x/a.bin" gives "a.bin".
    UploadTask &addTask(const QString &filePath, const QString &folderID = QStringLiteral("pasta"))
    {
        UploadTask task;
        task.id = QUuid::createUuid();
        task.filePath = filePath;
        task.fileName = QFileInfo(filePath).fileName();
        task.folderID = folderID;
        task.accountEmail = QStringLiteral("pessoa@example.com");
        task.status = UploadTask::Status{UploadTask::State::uploading, {}};
        tasks.push_back(task);
        return tasks.back();
    }
    UploadTask &task(std::size_t index = 0) { return tasks.at(index); }

    UploadTask *findTask(const QUuid &taskID) override
    {
        for (UploadTask &task : tasks)
            if (task.id == taskID)
                return &task;
        return nullptr;
    }
    void taskChanged(const QUuid &taskID) override
    {
        if (UploadTask *task = findTask(taskID)) {
            // Only a change of text is logged, so progress updates under one phase add a single
            // entry. With several tasks, their texts interleave in this one list.
            if (phases.empty() || phases.back() != task->phaseMessage)
                phases.push_back(task->phaseMessage);
            if (onTaskChanged)
                onTaskChanged(*task);
        }
    }
    // Nothing is awaited in this coroutine, so its answer is ready as soon as it is called.
    QCoro::Task<std::optional<QString>> accessToken(QUuid, bool forceRefresh) override
    {
        ++tokenRequests;
        if (forceRefresh) {
            // A refreshed token replaces `token` for good, so later unforced requests get the new
            // one too.
            ++forcedRefreshes;
            if (refreshedToken)
                token = *refreshedToken;
        }
        std::optional<QString> answer;
        if (!noToken)
            answer = token;
        co_return answer;
    }
    QCoro::Task<bool> failTask(UploadFailure error, QUuid taskID, QString uploadName, qint64 fileSize, qint64 attempt,
                               qint64 attempts) override
    {
        failures.push_back({error, taskID, uploadName, fileSize, attempt, attempts});
        // True tells the caller that the task is over. With three attempts, failures 1 and 2
        // return false and failure 3 returns true; a paused or cancelled task returns true at any
        // attempt.
        const bool finished = isPausedOrCancelled(taskID) || attempt >= attempts;
        co_return finished;
    }
    QCoro::Task<bool> discardChangedUpload(QUuid taskID, QString, QString, std::optional<QString> newFileID, qint64,
                                           qint64) override
    {
        // Only the ids are kept. The reply is the fixed `discardAnswer`, whatever the task's
        // state.
        discards.push_back({taskID, newFileID});
        const bool answer = discardAnswer;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> replaceOriginal(QUuid, std::optional<QString> newFileID) override
    {
        // A call without a new file id is logged as nullopt, so the size of the list is still the
        // number of calls.
        replacements.push_back(newFileID);
        std::optional<QString> warning = replacementWarning;
        co_return warning;
    }
    void notifyUploadCompleted(const QString &name, const QString &detail) override
    {
        completedNotices.emplace_back(name, detail);
    }
    void notifyUploadFailed(const QString &name, const QString &message) override
    {
        failedNotices.emplace_back(name, message);
    }
    void addHistoryEntry(const UploadHistoryRecord &record) override { history.push_back(record); }
    QCoro::Task<void> reloadCurrentFolder() override
    {
        ++reloads;
        co_return;
    }
};

inline QByteArray md5Hex(const QByteArray &bytes)
{
    // The result is 32 lower-case hex digits; empty input has a digest too.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Every read of a Drive file by its id answers 503 until the server's faults are
// cleared (ids the fake hands out begin with "1"): a read-back after a lost reply
// learns nothing. Returns the rule's id.
inline int failReadBacks(fakes::FakeHttpServer &server)
{
    fakes::FaultRule readBack;
    readBack.match.method = "GET";
    // The match is by prefix, so it covers longer paths under such an id as well, while the folder
    // "pasta" stays readable.
    readBack.match.pathPrefix = "/drive/v3/files/1";
    readBack.action.status = 503;
    readBack.action.retryAfter = "0";
    readBack.times = -1;
    return server.addFault(readBack);
}

// Bytes of a fixed pseudo-random pattern, different for each seed.
inline QByteArray patternBytes(qint64 size, quint32 seed = 7)
{
    // The buffer starts uninitialized because the loop below writes each byte of it.
    QByteArray bytes(static_cast<qsizetype>(size), Qt::Uninitialized);
    // Unsigned arithmetic wraps modulo 2^32. The multiplier is odd, so different seeds give
    // different starting states, and the added 1 keeps seed 0 from starting at zero.
    quint32 state = seed * 2654435761u + 1;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat quickly; the lowest
        // one just alternates. For seed 0 the state goes from 1 to 1015568748, whose top byte is
        // 60.
        bytes[i] = static_cast<char>(state >> 24);
    }
    return bytes;
}

// A loopback Drive with its upload endpoint, a folder "pasta", a pending-record
// store in a temporary folder (written only when asked to, so that a test sees
// which writes were forced) and the protocols over a host of their own.
class UploadFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(server.start());
        // This must follow server.start(), since the base URL is that of the running server.
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        drive.addFolder("pasta", "Pasta", "root");
        drive.addFolder("outra", "Outra", "root");
        TransferPersistenceTimings timings;
        // An hour outlasts a test, so a delayed write does not land in the file while the test is
        // looking at it.
        timings.coalescingDelay = std::chrono::hours(1);
        store = std::make_unique<TransferPersistenceStore>(folder.filePath(QStringLiteral("pending_transfers.json")),
                                                           timings);
        // The protocol is given the host, the store and the sessions by reference or pointer, so
        // it is built last. The first and third session slots share one HttpSession.
        protocol = std::make_unique<DriveUploadProtocol>(host, *store,
                                                         DriveUploadProtocol::Sessions{&session, &simpleSession, &session});
    }
    void TearDown() override
    {
        // The protocol goes first, while the server and the objects it was built on still exist.
        // If SetUp stopped early the pointer is null and reset() does nothing.
        protocol.reset();
        server.stop();
        GoogleEndpoints::clearOverride();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        // EXPECT is used because ASSERT returns without a value and so compiles only in void
        // functions.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        return path;
    }
    static void appendTo(const QString &path, const QByteArray &bytes)
    {
        // The existing bytes stay and the file grows, which lets a test change a source file after
        // its identity was read. The file is closed when this object goes out of scope.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write(bytes);
    }
    LocalFileIdentity identityOf(const QString &path)
    {
        const auto identity = LocalFileIdentityReader::computeQuickFingerprint(path);
        EXPECT_TRUE(identity.ok());
        // value() is read only on success; a failed fingerprint marks the test as failed and gives
        // a default identity.
        return identity.ok() ? identity.value() : LocalFileIdentity{};
    }
    // A pending upload record for the task, as the queue keeps one.
    void addRecord(const UploadTask &task)
    {
        // The record takes the task's own id, which ties the two together.
        PendingTransfer record;
        record.id = task.id;
        record.type = PendingTransfer::TransferType::upload;
        record.fileName = task.fileName;
        record.localPath = task.filePath;
        record.driveFolderID = task.folderID;
        record.accountEmail = task.accountEmail;
        record.startedAt = QDateTime::currentDateTimeUtc();
        store->upsert(record);
    }
    // The bytes of the single file called `name` in "pasta", checked to be the
    // only copy there.
    std::optional<fakes::FakeDriveItem> onlyCopy(const QString &name, const std::string &parent = "pasta")
    {
        const auto files = uploads.files(name.toStdString(), parent);
        EXPECT_EQ(files.size(), 1u) << "copies of " << name.toStdString() << " in " << parent;
        // No copy and several copies both fail the check above and give nullopt, so callers must
        // test the result before using it.
        if (files.size() != 1)
            return std::nullopt;
        return files.front();
    }
    std::vector<fakes::RecordedRequest> requestsTo(const std::string &method, const std::string &path) const
    {
        std::vector<fakes::RecordedRequest> matching;
        // The path must be equal, not just begin alike, and the matches keep the order of the
        // server's log.
        for (const auto &request : server.requests())
            if (request.method == method && request.path == path)
                matching.push_back(request);
        return matching;
    }
    QUrl openSession(const QUuid &taskID, const QString &name, qint64 size)
    {
        // The token is passed straight from the host, so this step does not itself go through
        // accessToken or its counters.
        const auto started = kovi::test::awaitTask(protocol->startResumableSession(
            taskID, host.token, name, QStringLiteral("application/octet-stream"), size, QStringLiteral("pasta")));
        EXPECT_TRUE(started && started->sessionURL) << (started && started->failureText ? started->failureText->toStdString() : "");
        // On failure the test is marked as failed and an empty QUrl is returned.
        return started && started->sessionURL ? *started->sessionURL : QUrl();
    }

    // Members are destroyed in reverse order, so the protocol and store go before the host, the
    // sessions and the server they may use. Keep the server above the two fakes built on it.
    QTemporaryDir folder;
    fakes::FakeHttpServer server;
    fakes::FakeDrive drive{server};
    fakes::FakeDriveUploads uploads{server, drive};
    HttpSession session;
    HttpSession simpleSession;
    RecordingHost host;
    std::unique_ptr<TransferPersistenceStore> store;
    std::unique_ptr<DriveUploadProtocol> protocol;
};

}
