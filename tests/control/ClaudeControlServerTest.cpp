/*
 * Exercises ClaudeControlServer over real local sockets in temporary folders, checking what a
 * client reads back when requests are well formed, broken, slow, too many or waiting for the user.
 * Command handlers are coroutines on the main thread, so blocking client work runs through
 * std::async while the main thread turns the event loop in waitUntil; a client that blocked the
 * main thread would keep its own command from running. Most tests install the echo handler, whose
 * reply names the command it received and so shows which request was served. Tests of the limits
 * start from short waits and lengthen just those that must not run out.
 */
#include "conflicts/AnswerSlot.h"
#include "control/ClaudeControlServer.h"
#include "control/ControlWire.h"
#include "control/ControlSocketClient.h"
#include "foundation/CrashReporter.h"
#include "support/EventLoopWait.h"
#include "support/ResourceCounts.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

using kovi::test::ControlSocketClient;
using namespace std::chrono_literals;

namespace {

// Waits of 1.5 s let a test that needs a timeout reach it quickly. Limits not set here keep their
// defaults, and a test that needs one wait to outlast it overrides that field on its copy.
ClaudeControlServer::Limits quickLimits()
{
    ClaudeControlServer::Limits limits;
    limits.receive = 1500ms;
    limits.commandWait = 1500ms;
    limits.questionWait = 1500ms;
    return limits;
}

// Answers every request with its own command word, on the main thread.
QCoro::Task<QJsonObject> echo(QJsonObject request, std::shared_ptr<ControlCaller>)
{
    co_return ControlWire::success(QJsonObject{{QStringLiteral("echo"), request.value(QStringLiteral("command"))}});
}

// Bytes that are not a JSON object give an empty object instead of an error, so a missing or
// broken reply shows up as a failed comparison in the test.
QJsonObject replyObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

// Runs a client on another thread while the main thread keeps serving commands.
QByteArray exchangeWith(const QString &socketPath, const QByteArray &bytes, bool halfClose = true)
{
    // The path and bytes are captured by value, so the client thread shares no string object with
    // the main thread.
    auto future = std::async(std::launch::async, [path = socketPath, bytes, halfClose] {
        ControlSocketClient client(path);
        // The marker is not JSON, so it can match no expected reply and tells a refused connection
        // from an empty answer.
        if (!client.connected())
            return QByteArray("<no connection>");
        client.send(bytes);
        // Closing only the sending side marks the end of the request while the reply can still be
        // read. With halfClose false, the server has to decide by the line feed or by its time
        // limit.
        if (halfClose)
            client.halfClose();
        return client.receiveAll();
    });
    // A zero wait only polls the future, which leaves the main thread free to serve the command
    // between checks. ASSERT macros cannot be used here because the function returns a value.
    EXPECT_TRUE(kovi::test::waitUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 30000));
    return future.get();
}

// Gives each test a fresh folder and a server that has its handler but is not started, so that a
// test can prepare the path or the umask first.
class ControlServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        socketPath = folder.filePath(QStringLiteral("control.sock"));
        server.setHandler(echo);
    }

    QByteArray exchange(const QByteArray &bytes, bool halfClose = true)
    {
        return exchangeWith(socketPath, bytes, halfClose);
    }

    QTemporaryDir folder;
    QString socketPath;
    // Declared after the folder, so it is destroyed first, while the folder that holds its socket
    // still exists.
    ClaudeControlServer server{quickLimits()};
};

TEST_F(ControlServerTest, StartsOnlyOnPathsKoviMcpCanReachAndRemovesItsSocketOnStop)
{
    // The two lengths sit on either side of the bound: 103 bytes must start, 104 must not. Linux
    // itself has room for 108 bytes in a socket address, so the refusal at 104 has to come from
    // the server's own check.
    for (const qsizetype length : {qsizetype(103), qsizetype(104)}) {
        SCOPED_TRACE(length);
        QString path = folder.path() + QLatin1Char('/');
        // Pads the file name to the exact total: a folder path of 20 characters with its slash,
        // for example, gets 83 more to reach 103.
        path += QString(length - path.size(), QLatin1Char('s'));
        // QString counts UTF-16 units while the bound is in bytes; the two agree only if the
        // temporary folder's path is plain ASCII.
        ASSERT_EQ(path.toUtf8().size(), length);
        ClaudeControlServer other{quickLimits()};
        other.setEnabled(true, path);
        EXPECT_EQ(other.isRunning(), length == 103);
        EXPECT_EQ(QFileInfo::exists(path), length == 103);
        other.setEnabled(false, path);
        EXPECT_FALSE(QFileInfo::exists(path));
    }

    // A stale file is replaced; a stop while stopped leaves files alone.
    QFile stale(socketPath);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    // The server has not been started yet, so this stop must not delete a file that it did not
    // create.
    server.setEnabled(false, socketPath);
    EXPECT_TRUE(QFileInfo::exists(socketPath));
    server.setEnabled(true, socketPath);
    ASSERT_TRUE(server.isRunning());
    struct stat info{};
    // Existence alone would prove nothing, since the stale file had the same name; the file type
    // shows that a socket took its place.
    ASSERT_EQ(::lstat(socketPath.toUtf8().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    // A second start elsewhere keeps the first socket.
    const QString elsewhere = folder.filePath(QStringLiteral("other.sock"));
    // The server is already running, so the new path is ignored: no socket appears there, and the
    // request below still goes to the first one.
    server.setEnabled(true, elsewhere);
    EXPECT_FALSE(QFileInfo::exists(elsewhere));
    EXPECT_EQ(replyObject(exchange("{\"command\":\"list\"}\n")).value(QStringLiteral("result")).toObject()
                  .value(QStringLiteral("echo")).toString(),
              QStringLiteral("list"));
    server.setEnabled(false, socketPath);
    EXPECT_FALSE(QFileInfo::exists(socketPath));
}

TEST_F(ControlServerTest, TheSocketIsTheUsersAloneWhateverTheUmaskAndTheUmaskStaysAsItWas)
{
    // With a umask of 0 nothing is masked out, so the 0600 found below must come from the server
    // and not from the environment of the test run.
    const mode_t previous = ::umask(0);
    server.setEnabled(true, socketPath);
    // The umask can be read only by setting it, so this one call both restores the old value and
    // returns the one that was in force after the start.
    const mode_t during = ::umask(previous);
    EXPECT_EQ(during, mode_t(0)) << "the process-wide umask is never changed";
    struct stat info{};
    ASSERT_EQ(::lstat(socketPath.toUtf8().constData(), &info), 0);
    // The mask 07777 drops the file type and keeps the permission, set-id and sticky bits, so none
    // of the latter may be set either.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
}

TEST_F(ControlServerTest, ASecondInstanceNeverTakesTheRunningInstancesSocket)
{
    server.setEnabled(true, socketPath);
    ASSERT_TRUE(server.isRunning());
    // The breadcrumbs belong to the whole process, so one left by an earlier test could otherwise
    // satisfy the check below.
    CrashReporter::shared().clearRecorded();

    ClaudeControlServer second{quickLimits()};
    // A fixed word instead of the echo shows which server answered: a reply of "second" would mean
    // that the socket had changed hands.
    second.setHandler([](QJsonObject, std::shared_ptr<ControlCaller>) -> QCoro::Task<QJsonObject> {
        co_return ControlWire::success(QJsonObject{{QStringLiteral("echo"), QStringLiteral("second")}});
    });
    second.setEnabled(true, socketPath);
    EXPECT_FALSE(second.isRunning());
    bool noted = false;
    for (const CrashBreadcrumb &crumb : CrashReporter::shared().breadcrumbs())
        noted |= crumb.category == QLatin1String("claude-control")
            && crumb.message == QLatin1String("Claude control socket failed to start");
    EXPECT_TRUE(noted);

    const QJsonObject answer = replyObject(exchange("{\"command\":\"list\"}\n"));
    EXPECT_EQ(answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("echo")).toString(),
              QStringLiteral("list"));

    // Once the first has stopped, a later start takes the path.
    server.setEnabled(false, socketPath);
    // The same object is started again, so a failed start must leave it able to try once more.
    second.setEnabled(true, socketPath);
    EXPECT_TRUE(second.isRunning());
}

TEST_F(ControlServerTest, ARequestIsOneLineReadToItsFirstLineFeed)
{
    server.setEnabled(true, socketPath);
    struct Case {
        const char *name;
        QByteArray bytes;
        // False leaves the connection open for writing, so a quick answer depends on the line feed
        // alone.
        bool halfClose;
        QString echoed; // empty: "Pedido inválido."
    };
    // The NUL case passes its length, 20, because a QByteArray built from a plain literal would
    // end at the NUL. In the pretty-printed case the request is just the opening brace, which is
    // not a whole object, although the full text would be valid JSON.
    const Case cases[] = {
        {"one line", "{\"command\":\"list\"}\n", false, QStringLiteral("list")},
        {"half-closed without a line feed", "{\"command\":\"status\"}", true, QStringLiteral("status")},
        {"a second request after the line feed is not read",
         "{\"command\":\"pause\"}\n{\"command\":\"cancel\"}\n", false, QStringLiteral("pause")},
        {"pretty-printed: cut at its first line feed, always", "{\n  \"command\": \"list\"\n}\n", false, {}},
        {"two objects on one line", "{\"command\":\"a\"}{\"command\":\"b\"}\n", false, {}},
        {"an array", "[{\"command\":\"list\"}]\n", false, {}},
        {"a number", "5\n", false, {}},
        {"nothing", "", true, {}},
        {"not JSON", "list\n", false, {}},
        // JSON allows no raw control character inside a string, NUL included.
        {"a raw NUL inside a string", QByteArray("{\"command\":\"list\0\"}\n", 20), false, {}},
        {"a raw tab inside a string", "{\"command\":\"li\tst\"}\n", false, {}},
        {"a byte that is not UTF-8 inside a string", "{\"command\":\"list\xff\"}\n", false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = exchange(c.bytes, c.halfClose);
        ASSERT_TRUE(bytes.endsWith('\n')) << bytes.toStdString();
        // Together with the check above, this proves that the only line feed is the last byte. It
        // also shows that the pause request followed by a cancel request got one reply, not two.
        EXPECT_EQ(bytes.count('\n'), 1) << "one compact line";
        const QJsonObject answer = replyObject(bytes);
        if (c.echoed.isEmpty()) {
            EXPECT_EQ(answer, ControlWire::failure(QStringLiteral("Pedido inválido.")));
        } else {
            EXPECT_EQ(answer.value(QStringLiteral("ok")).toBool(), true);
            EXPECT_EQ(answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("echo")).toString(),
                      c.echoed);
        }
    }
}

TEST_F(ControlServerTest, ASilentClientAndAFloodWithoutLineFeedAreCutOffAtTheLimits)
{
    server.setEnabled(true, socketPath);

    // Silent: answered once the receive time has passed, with what came (a whole object here).
    EXPECT_EQ(replyObject(exchange("{\"command\":\"list\"}", false)).value(QStringLiteral("result")).toObject()
                  .value(QStringLiteral("echo")).toString(),
              QStringLiteral("list"));
    // Nothing is sent and the connection stays open, so the server can answer only after its
    // receive time has passed, and then it has no object to read.
    EXPECT_EQ(replyObject(exchange("", false)), ControlWire::failure(QStringLiteral("Pedido inválido.")));

    // 10 MB without a line feed: the server stops reading near its limit and answers.
    auto flood = std::async(std::launch::async, [path = socketPath] {
        ControlSocketClient client(path);
        const QByteArray chunk(64 * 1024, 'a');
        qint64 sent = 0;
        // Once the server stops reading and the socket buffers are full, send would block for
        // good; the two-second timeout turns that into an error that ends the loop.
        timeval timeout{2, 0};
        ::setsockopt(client.descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        while (sent < 10 * 1024 * 1024) {
            // MSG_NOSIGNAL makes a closed connection an ordinary error; without it, SIGPIPE would
            // end the whole test program.
            const ssize_t wrote = ::send(client.descriptor, chunk.constData(), size_t(chunk.size()), MSG_NOSIGNAL);
            if (wrote <= 0)
                break;
            // A send may take only part of the chunk, so the bytes really taken are counted.
            sent += wrote;
        }
        return std::make_pair(sent, client.receiveAll());
    });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return flood.wait_for(0s) == std::future_status::ready; }, 30000));
    const auto [sent, reply] = flood.get();
    // The bound is well under the 10 MiB offered, yet leaves room for bytes that the socket
    // buffers took and the server never read.
    EXPECT_LT(sent, 4 * 1024 * 1024) << "the server stopped taking bytes";
    EXPECT_EQ(replyObject(reply), ControlWire::failure(QStringLiteral("Pedido inválido.")));
}

TEST_F(ControlServerTest, AProgramOfAnotherUserGetsNoByte)
{
    // Only root can switch the child to another user id, so the test is skipped for an ordinary
    // user.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a client as another user";
    // A folder and socket the other user may reach, for this test only, so that
    // only the peer check stands in its way.
    QTemporaryDir open(QStringLiteral("/tmp/kovi-control-XXXXXX"));
    ASSERT_TRUE(open.isValid());
    ::chmod(open.path().toUtf8().constData(), 0755);
    const QString path = open.filePath(QStringLiteral("control.sock"));
    server.setEnabled(true, path);
    ASSERT_TRUE(server.isRunning());
    ::chmod(path.toUtf8().constData(), 0666);

    const QByteArray bytes = path.toUtf8();
    // The client needs a process of its own because the server must see a different user, while
    // this process keeps its identity and goes on serving.
    const pid_t child = ::fork();
    // The child leaves through _exit on every path, so it runs none of the parent's destructors,
    // which would remove the temporary folders, and reports no test results of its own.
    if (child == 0) {
        // The groups go first and the user id last: after setuid the process would no longer have
        // the right to change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        ControlSocketClient client(QString::fromUtf8(bytes));
        if (!client.connected())
            ::_exit(11);
        client.send("{\"command\":\"list\"}\n");
        ::_exit(client.receiveAll(5000).isEmpty() ? 0 : 12);
    }
    int status = 0;
    // WNOHANG keeps the main thread turning while the child runs; a blocking waitpid would stop
    // the event loop and could hide a reply that the server would have sent.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 20000));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10/11: the client could not start or connect; 12: it got bytes";
}

TEST_F(ControlServerTest, TwoHundredConnectionsAtOnceKeepTheThreadsBoundedAndTheWindowServed)
{
    server.setEnabled(true, socketPath);
    // Counted after the start, so threads that the server creates at once are already included.
    // The one extra thread allowed below leaves room for the thread that opens the connections.
    const int threadsBefore = kovi::test::threadCount();

    std::vector<std::unique_ptr<ControlSocketClient>> clients;
    // This thread alone fills the list, and the main thread touches it only after the future is
    // ready, so no lock is needed.
    auto opening = std::async(std::launch::async, [&] {
        for (int i = 0; i < 200; ++i)
            clients.push_back(std::make_unique<ControlSocketClient>(socketPath));
    });
    // The main thread keeps turning while they come in: a timer fires.
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return opening.wait_for(0s) == std::future_status::ready; }, 30000));
    EXPECT_TRUE(kovi::test::waitUntil([&] { return ticked; }));
    EXPECT_LE(kovi::test::threadCount(), threadsBefore + 1) << "no thread per connection";
    EXPECT_LE(server.threadCount(), 9);

    // Those beyond what the pool holds are told at once that the application is busy.
    auto busyCount = std::async(std::launch::async, [&] {
        int busy = 0;
        for (auto &client : clients) {
            if (!client->connected())
                continue;
            // A zero timeout reads only from clients that already have something to read; the
            // connections still held would otherwise cost a full wait each.
            pollfd entry{client->descriptor, POLLIN, 0};
            // The content is compared because a silent connection may also have been answered as
            // an invalid request once its receive time ran out, which is not a busy reply.
            if (::poll(&entry, 1, 0) == 1 && replyObject(client->receiveAll(1000)) == ControlWire::failure(ControlWire::busy))
                ++busy;
        }
        return busy;
    });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return busyCount.wait_for(0s) == std::future_status::ready; }, 60000));
    // At least 200 - 8 - 32 = 160 callers must have been turned away; the rest may have been held
    // without a busy reply.
    EXPECT_GE(busyCount.get(), 200 - 8 - 32);
    // Closes all the connections, so that the next caller does not compete with them for a place.
    clients.clear();

    // And the next caller is served as usual.
    EXPECT_EQ(replyObject(exchange("{\"command\":\"list\"}\n")).value(QStringLiteral("ok")).toBool(), true);
}

// Connections that send a request one byte at a time, far slower than any
// caller waits, until the test ends; they never finish it while it runs.
class SlowSenders {
public:
    // All connections are open before the thread starts and the list never changes afterwards, so
    // both threads can go through it without a lock.
    SlowSenders(const QString &path, int count)
    {
        for (int i = 0; i < count; ++i)
            m_clients.push_back(std::make_unique<ControlSocketClient>(path));
        // The request is 17 + 600 + 2 = 619 bytes long. At one byte every 200 ms it takes about
        // two minutes, longer than the 30 seconds in which exchangeWith expects its reply.
        m_trickle = std::jthread([this](std::stop_token stop) {
            // Spaces are JSON white space: the request stays valid however much of it came.
            const QByteArray request = "{\"command\":\"list\"" + QByteArray(600, ' ') + "}\n";
            for (qsizetype at = 0; at < request.size(); ++at) {
                for (const auto &client : m_clients)
                    client->send(request.mid(at, 1));
                // The mutex guards no data. The wait needs a lock, and its predicate is never
                // true, so this is a 200 ms sleep that a stop request cuts short.
                std::mutex mutex;
                std::unique_lock lock(mutex);
                std::condition_variable_any().wait_for(lock, stop, 200ms, [] { return false; });
                if (stop.stop_requested())
                    return;
            }
            m_finished = true;
        });
    }
    // Only asks for the stop; the join happens when the jthread member is destroyed, right after
    // this body.
    ~SlowSenders() { m_trickle.request_stop(); }

    bool allConnected() const
    {
        return std::all_of(m_clients.begin(), m_clients.end(), [](const auto &client) { return client->connected(); });
    }
    // No request of theirs is whole yet, and none has been answered.
    bool stillSending() const
    {
        if (m_finished)
            return false;
        for (const auto &client : m_clients) {
            pollfd entry{client->descriptor, POLLIN, 0};
            // Anything but zero counts as an end: a reply to read, a connection closed by the
            // server, or an error.
            if (::poll(&entry, 1, 0) != 0)
                return false;
        }
        return true;
    }

private:
    std::vector<std::unique_ptr<ControlSocketClient>> m_clients;
    // Atomic because the sending thread sets it while the test thread reads it.
    std::atomic<bool> m_finished = false;
    // Declared last so that it is destroyed first: the thread is joined before the clients and the
    // flag it uses go away.
    std::jthread m_trickle;
};

TEST(ControlServerSlowSenders, ARequestStillArrivingHoldsNoWorkerAndPastTheWaitingBoundACallerHearsBusyAtOnce)
{
    struct Case {
        const char *name;
        int waitingBound;
        int slowSenders;
        const char *command;
        bool busy;
    };
    // More slow senders than workers: none of them may keep a whole request waiting.
    const Case cases[] = {
        {"list among twenty slow senders", 32, 20, "list", false},
        {"status among twenty slow senders", 32, 20, "status", false},
        {"every waiting place taken by slow senders", 24, 24, "list", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("control.sock"));
        ClaudeControlServer::Limits limits = quickLimits();
        // Longer than the slow senders take: only their own end could free a worker.
        limits.receive = 600s;
        // With 32 places, twenty slow senders leave room for one more caller. With 24 places and
        // 24 senders, the next caller is the 25th and must be refused.
        limits.waitingConnections = c.waitingBound;
        ClaudeControlServer server{limits};
        server.setHandler(echo);
        server.setEnabled(true, path);

        SlowSenders senders(path, c.slowSenders);
        ASSERT_TRUE(senders.allConnected());
        const QJsonObject answer = replyObject(exchangeWith(path, QByteArray("{\"command\":\"") + c.command + "\"}\n"));
        // Checked after the reply has come: had a slow sender finished or been dropped by then,
        // the answer would not prove that whole requests get past unfinished ones.
        EXPECT_TRUE(senders.stillSending()) << "answered only once the slow senders were done";
        if (c.busy) {
            EXPECT_EQ(answer, ControlWire::failure(ControlWire::busy));
        } else {
            EXPECT_EQ(answer.value(QStringLiteral("result")).toObject().value(QStringLiteral("echo")).toString(),
                      QString::fromLatin1(c.command));
        }
    }
}

TEST_F(ControlServerTest, ACommandThatDoesNotAnswerInTimeIsAnsweredForAndItsLateResultDropped)
{
    std::shared_ptr<ControlCaller> caller;
    bool finished = false;
    // Starts as true, so the check at the end passes only if the handler really ran and was
    // refused.
    bool mayStillAsk = true;
    server.setHandler([&](QJsonObject, std::shared_ptr<ControlCaller> asking) -> QCoro::Task<QJsonObject> {
        // Kept beyond the command's reply so that the test can ask the caller about its state
        // afterwards.
        caller = asking;
        QTimer timer;
        timer.setSingleShot(true);
        // Twice the 1.5 s command wait, so the server has to answer for the command before it
        // finishes.
        timer.start(3000);
        co_await timer;
        // Too late to leave a reply: the caller heard that nothing could run.
        mayStillAsk = caller->replyMeanwhile(ControlWire::success({}));
        finished = true;
        co_return ControlWire::success(QJsonObject{{QStringLiteral("late"), true}});
    });
    server.setEnabled(true, socketPath);
    EXPECT_EQ(replyObject(exchange("{\"command\":\"list\"}\n")),
              ControlWire::failure(QStringLiteral("Não foi possível executar o pedido.")));
    ASSERT_TRUE(caller);
    EXPECT_FALSE(caller->waits()) << "the command learns that nobody waits for it any more";
    // The coroutine writes to local variables of this test, so the test must not end before it has
    // finished.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return finished; }, 10000));
    EXPECT_FALSE(mayStillAsk) << "a caller told that nothing could run is never told otherwise";
}

// Commands that wait for the user's answer, as an upload waits for its question.
struct UserQuestions {
    // Answered slots stay in the list, so its size is the number of questions ever asked.
    std::vector<std::shared_ptr<AnswerSlot<bool>>> open;
    int answered = 0;

    // The returned handler holds a plain pointer to this object and may be called only while the
    // object lives.
    ClaudeControlServer::Handler handler()
    {
        return [this](QJsonObject request, std::shared_ptr<ControlCaller> caller) -> QCoro::Task<QJsonObject> {
            if (request.value(QStringLiteral("command")).toString() != QLatin1String("upload"))
                co_return co_await echo(std::move(request), std::move(caller));
            // The reply is left before the question opens. A caller whose wait runs out gets it,
            // while a prompt answer from the user replaces it with the final one.
            const bool leftMeanwhile =
                caller->replyMeanwhile(ControlWire::success(QJsonObject{{QStringLiteral("aguardando"), true}}));
            // The caller has already been told that nothing could run, so no question is opened
            // for an upload it believes failed.
            if (!leftMeanwhile)
                co_return ControlWire::failure(ControlWire::couldNotRun);
            auto slot = std::make_shared<AnswerSlot<bool>>();
            // Stored before the coroutine suspends, as this is the only way for the test to reach
            // the question and answer it.
            open.push_back(slot);
            const bool yes = co_await slot->awaitAnswer();
            // Counted once the answer has arrived, whether or not the caller is still there to
            // hear it.
            ++answered;
            co_return ControlWire::success(QJsonObject{{QStringLiteral("enviado"), yes}});
        };
    }
};

TEST(ControlServerQuestions, QuestionsWaitingForTheUserHoldNoWorkerThatOtherCommandsNeed)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("control.sock"));
    ClaudeControlServer::Limits limits = quickLimits();
    // Two workers against eight questions: if a waiting question kept its worker, the third upload
    // would never reach its handler.
    limits.workers = 2;
    // The questions below keep their callers waiting longer than this test runs.
    limits.commandWait = 120s;
    limits.questionWait = 120s;
    ClaudeControlServer server{limits};
    UserQuestions questions;
    server.setHandler(questions.handler());
    server.setEnabled(true, path);

    // Returns at once with a future, so that many requests can be open together. The client's own
    // limit of 150000 is longer than the 120 s waits, so it does not give up before the server.
    auto ask = [path](const QByteArray &request) {
        return std::async(std::launch::async, [path, request] {
            ControlSocketClient client(path);
            client.send(request);
            return client.receiveAll(150000);
        });
    };
    std::vector<std::future<QByteArray>> uploads;
    for (int i = 0; i < 8; ++i)
        uploads.push_back(ask("{\"command\":\"upload\"}\n"));
    // Eight open slots mean that all eight handlers have left their interim reply and are about to
    // suspend or have done so, before any other command is sent.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return questions.open.size() == 8; }, 30000));

    // Four times the pool: every other command is served while the eight wait.
    for (const char *command : {"list", "status", "pause", "resume", "cancel", "list", "status", "list"}) {
        SCOPED_TRACE(command);
        std::future<QByteArray> reply = ask(QByteArray("{\"command\":\"") + command + "\"}\n");
        ASSERT_TRUE(kovi::test::waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 30000));
        EXPECT_EQ(replyObject(reply.get()).value(QStringLiteral("result")).toObject().value(QStringLiteral("echo")).toString(),
                  QString::fromLatin1(command));
    }
    for (const std::future<QByteArray> &upload : uploads)
        EXPECT_NE(upload.wait_for(0s), std::future_status::ready) << "answered before the user answered";

    // The user's answers reach their callers.
    for (const auto &slot : questions.open)
        slot->give(true);
    // The reply must be the final "enviado" one; the interim "aguardando" would mean that the
    // question's wait had run out.
    for (std::future<QByteArray> &upload : uploads) {
        ASSERT_TRUE(kovi::test::waitUntil([&] { return upload.wait_for(0s) == std::future_status::ready; }, 30000));
        EXPECT_EQ(replyObject(upload.get()), ControlWire::success(QJsonObject{{QStringLiteral("enviado"), true}}));
    }
}

TEST(ControlServerQuestions, ACallerThatCannotWaitForTheUserHearsTheReplyLeftForItAndTheAnswerStillCounts)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("control.sock"));
    ClaudeControlServer::Limits limits = quickLimits();
    // Long enough for any command to start: only the question's own wait runs out.
    limits.commandWait = 120s;
    // The question wait keeps its 1.5 s from quickLimits, so it ends long before the command wait
    // of 120 s, and the interim reply is what the caller hears.
    ClaudeControlServer server{limits};
    UserQuestions questions;
    server.setHandler(questions.handler());
    server.setEnabled(true, path);

    auto reply = std::async(std::launch::async, [path] {
        ControlSocketClient client(path);
        client.send("{\"command\":\"upload\"}\n");
        return client.receiveAll(150000);
    });
    ASSERT_TRUE(kovi::test::waitUntil([&] { return reply.wait_for(0s) == std::future_status::ready; }, 30000));
    const QByteArray bytes = reply.get();
    EXPECT_EQ(bytes.count('\n'), 1) << "one reply, then the connection ends";
    EXPECT_EQ(replyObject(bytes), ControlWire::success(QJsonObject{{QStringLiteral("aguardando"), true}}));

    // The user answers afterwards: the command goes on with the answer.
    ASSERT_EQ(questions.open.size(), 1u);
    EXPECT_EQ(questions.answered, 0) << "the caller was told before the user answered";
    // The caller has gone by now, but the suspended command must still resume: the user's decision
    // does not depend on anyone listening.
    questions.open.front()->give(true);
    EXPECT_TRUE(kovi::test::waitUntil([&] { return questions.answered == 1; }));

    // The server goes on serving.
    EXPECT_EQ(replyObject(exchangeWith(path, "{\"command\":\"list\"}\n")).value(QStringLiteral("ok")).toBool(), true);
}

TEST_F(ControlServerTest, WithoutCommandsEveryRequestIsAnsweredThatItCouldNotRun)
{
    // This server has no handler at all. The fixture's own server was never started here, so the
    // shared path is free and exchange reaches this one.
    ClaudeControlServer bare{quickLimits()};
    bare.setEnabled(true, socketPath);
    EXPECT_EQ(replyObject(exchange("{\"command\":\"list\"}\n")),
              ControlWire::failure(QStringLiteral("Não foi possível executar o pedido.")));
}

}
