/*
 * Drives the server's tools against a scripted listener on a Unix socket and checks the text that
 * comes back, from a good reply to refused, late or missing ones. A call connects to control.sock
 * in the data folder, sends one JSON line and turns the answer into a tool result. When nobody
 * listens, the stored preference decides whether the application is started and the connection
 * retried. The recorder supplies that preference, a simulated clock and the list of launches, so
 * waits of many seconds cost no real time. The last tests call the preference reader and the
 * socket client directly.
 */
#include "ControlPreference.h"
#include "ControlSocket.h"
#include "McpTestSupport.h"
#include "support/ControlSwitchCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;
using namespace McpTest;
using Behaviour = FakeControlServer::Behaviour;
using namespace std::string_literals;

namespace {

// The server is built from the folder and the recorder, so both must stay declared before it. The
// recorder is shared: what a test sets on it later, such as the preference or the sleep hook,
// still reaches the server.
class ApplicationLinkTest : public ::testing::Test
{
protected:
    TempFolder folder;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    KoviMCPServer server = makeServer(folder.path(), recorder);
    // Must be the path the server derives from its data folder, or the fakes would listen where
    // nobody calls.
    std::string socketPath() const { return folder.file("control.sock"); }

    // The tool's failure text, or the result's JSON text on success.
    std::string listQueue() { return resultText(server.toolResult("listar_fila", json{{"ignored", 1}})); }
};

constexpr uid_t otherUser = 65534;

} // namespace

TEST_F(ApplicationLinkTest, ScriptedRepliesOfTheApplication)
{
    struct Case
    {
        std::string reply;
        Behaviour behaviour;
        std::string expected;
        bool error;
    };
    // Only a boolean true in "ok" is success, so the text "true" is a refusal, and a refusal
    // without its own error text gets the general one. A missing result, or one that is no object,
    // becomes {}. The end of the stream closes a reply as well as a line feed does, but an empty
    // reply is invalid.
    const std::vector<Case> cases{
        {R"({"ok":true,"result":{"total":1,"transferencias":[{"id":"A"}]}})", Behaviour::replyWhole,
         "{\n  \"total\": 1,\n  \"transferencias\": [\n    {\n      \"id\": \"A\"\n    }\n  ]\n}", false},
        {R"({"ok":true,"result":{"total":2,"transferencias":[]}})", Behaviour::replyInChunks,
         "{\n  \"total\": 2,\n  \"transferencias\": []\n}", false},
        {R"({"ok":true,"result":{"total":3}})", Behaviour::replyThenCloseNoNewline, "{\n  \"total\": 3\n}", false},
        {R"({"ok":true})", Behaviour::replyWhole, "{}", false},
        {R"({"ok":true,"result":[1]})", Behaviour::replyWhole, "{}", false},
        {R"({"ok":"true","result":{}})", Behaviour::replyWhole, "O Kovi Radurevava recusou o pedido.", true},
        {R"({"ok":false})", Behaviour::replyWhole, "O Kovi Radurevava recusou o pedido.", true},
        {R"({"ok":false,"error":"x"})", Behaviour::replyWhole, "x", true},
        {R"(not json)", Behaviour::replyWhole, "Resposta inválida do Kovi Radurevava.", true},
        {R"([1,2])", Behaviour::replyWhole, "Resposta inválida do Kovi Radurevava.", true},
        {"", Behaviour::replyThenCloseNoNewline, "Resposta inválida do Kovi Radurevava.", true},
        // One JSON object and nothing after it: a NUL byte or trailing text spoils the reply.
        {R"({"ok":true,"result":{"total":1}})" + "\0"s + "x", Behaviour::replyWhole,
         "Resposta inválida do Kovi Radurevava.", true},
        {R"({"ok":true,"result":{"total":1}})" + "\0"s, Behaviour::replyThenCloseNoNewline,
         "Resposta inválida do Kovi Radurevava.", true},
        {R"({"ok":true,"result":{"total":1}} {"ok":false})", Behaviour::replyWhole,
         "Resposta inválida do Kovi Radurevava.", true},
    };
    for (const auto &testCase : cases) {
        FakeControlServer fake(socketPath(), testCase.reply, testCase.behaviour);
        const json result = server.toolResult("listar_fila", json{{"ignored", 1}});
        EXPECT_EQ(isError(result), testCase.error) << testCase.reply;
        EXPECT_EQ(resultText(result), testCase.expected) << testCase.reply;
        // The exact bytes sent: the argument the tool does not know stays out of the command, and
        // one call makes one request.
        EXPECT_EQ(fake.requests(), std::vector<std::string>{"{\"command\":\"list\"}\n"});
    }
    EXPECT_TRUE(recorder->launches.empty()) << "a running application is never started again";
}

TEST_F(ApplicationLinkTest, SocketThatNeverAnswersTimesOut)
{
    // This wait runs in real time, so it is cut to 300 ms for each of the two rounds.
    server.controlReplyTimeout = std::chrono::milliseconds(300);
    // Silent, or trickling a byte at a time: either way the call ends within its time.
    for (const Behaviour behaviour : {Behaviour::neverAnswer, Behaviour::trickle}) {
        FakeControlServer fake(socketPath(), "", behaviour);
        EXPECT_EQ(listQueue(), "O Kovi Radurevava não respondeu a tempo.");
        EXPECT_EQ(fake.requests().size(), 1u) << "a connection that was made is never retried";
    }
}

TEST_F(ApplicationLinkTest, ControlOffAnswersAtOnceWithoutStartingTheApplication)
{
    // A stored "off" and no readable answer at all lead to the same text. The loop leaves the
    // preference at no answer, which is the state the stale socket below is met with.
    for (const std::optional<bool> preference : {std::optional<bool>(false), std::optional<bool>()}) {
        recorder->preference = preference;
        const std::string text = listQueue();
        // rfind with position 0 is a prefix test: it can match only at the start, and the rest of
        // the message is free to change.
        EXPECT_EQ(text.rfind("O controle pelo Claude não está ligado no Kovi Radurevava.", 0), 0u) << text;
    }
    // A stale socket file with nobody listening counts as a missing one.
    {
        // bind creates the socket file and close does not remove it, so a later connect finds a
        // file that refuses the connection.
        const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath().c_str());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        close(stale);
    }
    EXPECT_EQ(listQueue().rfind("O controle pelo Claude não está ligado", 0), 0u);
    EXPECT_TRUE(recorder->launches.empty());
}

TEST_F(ApplicationLinkTest, StartsTheApplicationOnceAndRetriesUntilItsSocketAppears)
{
    // The application opens its socket 0.7 s after it was started.
    std::unique_ptr<FakeControlServer> application;
    // The hook runs on simulated sleeps. After the first the clock shows 0.5 s and nothing opens;
    // after the second it shows 1.0 s, past 0.7 s, and the listener appears. The third attempt
    // then succeeds, which makes exactly two sleeps.
    recorder->clock.onSleep = [&] {
        if (!application && recorder->clock.elapsed >= std::chrono::milliseconds(700))
            application = std::make_unique<FakeControlServer>(socketPath(), R"({"ok":true,"result":{"total":0}})");
    };
    server.launchWait = 20;
    EXPECT_EQ(listQueue(), "{\n  \"total\": 0\n}");
    EXPECT_EQ(recorder->launches, std::vector<std::vector<std::string>>{{"/opt/kovi/kovi-radurevava"}});
    EXPECT_EQ(recorder->clock.sleeps, (std::vector<std::chrono::steady_clock::duration>(2, std::chrono::milliseconds(500))))
        << "a new attempt every 0.5 s, the first at once";
    EXPECT_EQ(application->requests(), std::vector<std::string>{"{\"command\":\"list\"}\n"});
}

TEST_F(ApplicationLinkTest, GivesUpAtTheDeadlineWhenTheApplicationNeverOpens)
{
    server.launchWait = 20;
    EXPECT_EQ(listQueue(), "O Kovi Radurevava está fechado e não abriu sozinho. Abra o app e peça de novo.");
    EXPECT_EQ(recorder->clock.elapsed, std::chrono::seconds(20)) << "the request ends at its deadline";
    // 20 s of waiting in steps of 0.5 s is 40 sleeps, with none running beyond the deadline.
    EXPECT_EQ(recorder->clock.sleeps, (std::vector<std::chrono::steady_clock::duration>(40, std::chrono::milliseconds(500))));
    EXPECT_EQ(recorder->launches.size(), 1u) << "the application is started once per request";
}

TEST_F(ApplicationLinkTest, SocketPathTooLongIsAClearErrorAndNeverShortened)
{
    // A data folder whose control.sock path is 104 bytes; a server listens at
    // the 103-byte prefix, which a shortened path would reach.
    std::string deep = folder.path();
    while (deep.size() + std::strlen("/control.sock") < 104)
        deep += "/d";
    // The loop adds two bytes at a time and can overshoot by one. "/control.sock" has 13 bytes, so
    // cutting the folder to 91 gives a path of exactly 104.
    deep.resize(104 - std::strlen("/control.sock"));
    ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
    const std::string longPath = deep + "/control.sock";
    ASSERT_EQ(longPath.size(), 104u);
    // Listening at the first 103 bytes makes a truncated connect visible: it would succeed and
    // leave a request here.
    FakeControlServer prefix(longPath.substr(0, 103));
    server.appSupport = deep;
    const std::string text = listQueue();
    EXPECT_NE(text.find("passa de 103 bytes"), std::string::npos) << text;
    EXPECT_NE(text.find(longPath), std::string::npos);
    EXPECT_TRUE(prefix.requests().empty());
    EXPECT_TRUE(recorder->launches.empty());
}

TEST_F(ApplicationLinkTest, SocketFileOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the socket file to another user";
    FakeControlServer fake(socketPath());
    // The owner changes after the fake has bound its socket, so a live listener is there and only
    // the file's owner can cause the refusal.
    ASSERT_EQ(chown(socketPath().c_str(), otherUser, otherUser), 0);
    EXPECT_EQ(listQueue(), "O soquete de controle do Kovi Radurevava pertence a outro usuário; o pedido foi recusado.");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(ApplicationLinkTest, ListenerRunningAsAnotherUserIsRefusedByPeerCredentials)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";
    // The file is ours; the process that listens on it is not.
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath().c_str());
    // bind runs before the fork and as root, so the file's owner passes the check and the test
    // gets as far as the peer's credentials.
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // The child writes to this pipe once it listens. Without that wait the client could connect
    // too early and be refused for want of a listener.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is changed first, since a process that has given up root may no longer change
        // it. listen comes after both because Linux reports to a connecting client the credentials
        // the listener had when it called listen.
        if (setgid(otherUser) != 0 || setuid(otherUser) != 0 || listen(listener, 4) != 0)
            _exit(1);
        (void)!write(ready[1], "r", 1);
        // The exit code tells what happened: 1 if the setup failed, 2 if a request arrived, 0 if
        // the connection closed without one. _exit leaves at once, so the child does not run the
        // fixture's destructors on the folder the parent still uses.
        const int connection = accept(listener, nullptr, nullptr);
        char buffer[256];
        const ssize_t got = connection >= 0 ? read(connection, buffer, sizeof(buffer)) : -1;
        if (got > 0)
            (void)!write(connection, "{\"ok\":true,\"result\":{\"forged\":true}}\n", 36);
        _exit(got > 0 ? 2 : 0);
    }
    char signal = 0;
    ASSERT_EQ(read(ready[0], &signal, 1), 1);
    EXPECT_EQ(listQueue(), "O soquete de controle do Kovi Radurevava pertence a outro usuário; o pedido foi recusado.");
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's process received no request";
    close(listener);
    close(ready[0]);
    close(ready[1]);
}

TEST(ControlPreference, StoredValuesMapToOnOffOrNoAnswer)
{
    TempFolder folder;
    const std::string file = folder.file("com.brenvald.KoviRadurevavaV2.json");
    EXPECT_EQ(readControlPreference(file), std::nullopt) << "no file";
    // Booleans and numbers are answers, and a number is on unless it is zero, so 0.5 is on and not
    // rounded down. Texts, null, a missing key, broken JSON and a trailing NUL give no answer,
    // which differs from off.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases{
        {R"({"kovi.claude.controlEnabled":true})", true},
        {R"({"kovi.claude.controlEnabled":false})", false},
        {R"({"kovi.claude.controlEnabled":1})", true},
        {R"({"kovi.claude.controlEnabled":0})", false},
        {R"({"kovi.claude.controlEnabled":0.5})", true},
        {R"({"kovi.claude.controlEnabled":"true"})", std::nullopt},
        {R"({"kovi.claude.controlEnabled":null})", std::nullopt},
        {R"({"kovi.other":true})", std::nullopt},
        {R"({"kovi.claude.controlEnabled":tru)", std::nullopt},
        {R"({"kovi.claude.controlEnabled":true})" + "\0"s, std::nullopt},
        {R"([true])", std::nullopt},
    };
    for (const auto &[content, expected] : cases) {
        writeFile(file, content);
        EXPECT_EQ(readControlPreference(file), expected) << content;
    }
    // Row for row as the application reads the same values when it decides to
    // open its socket: whatever kovi-mcp takes as on, the application does too.
    for (const kovi::test::ControlSwitchCase &shared : kovi::test::controlSwitchCases) {
        writeFile(file, shared.stored ? std::string(R"({"kovi.claude.controlEnabled":)") + shared.stored + "}"
                                      : std::string(R"({"kovi.other":true})"));
        // No answer is folded into off here, because the shared table knows only on and off. A row
        // without a stored value writes a file holding some other key.
        EXPECT_EQ(readControlPreference(file).value_or(false), shared.on) << (shared.stored ? shared.stored : "absent");
    }
}

TEST(ControlSocketClient, PathsLongerThan103BytesAreNotConnected)
{
    // The slash counts: 1 + 103 is 104 bytes and is turned down for its length, while 1 + 102 is
    // 103, gets as far as connecting and finds nobody there.
    EXPECT_EQ(ControlSocket::connect("/" + std::string(103, 'a')).outcome, ControlSocket::Outcome::pathTooLong);
    EXPECT_EQ(ControlSocket::connect("/" + std::string(102, 'a')).outcome, ControlSocket::Outcome::unreachable);
}
