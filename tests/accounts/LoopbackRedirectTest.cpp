// The loopback end of the browser sign-in: what it accepts, what it answers, and
// how it treats slow, oversized or late connections. Real sockets throughout.
#include "accounts/LoopbackRedirect.h"
#include "accounts/LoopbackRedirectListener.h"
#include "accounts/OAuthCodeContinuation.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace kovi::test;
using namespace std::chrono_literals;

namespace {

const QString kState = QStringLiteral("0F8A6B52-7C1E-4E3A-9A51-2B0C7D9E1F33");

QString head(const QString &target)
{
    return QStringLiteral("GET ") + target + QStringLiteral(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

}

TEST(LoopbackRedirectParsing, AcceptsOnlyAGetWithTheExpectedState)
{
    using C = OAuthCallback;
    const struct {
        QString request;
        std::optional<OAuthCallback> expected;
    } cases[] = {
        {head(QStringLiteral("/?state=") + kState + QStringLiteral("&code=4%2F0Ab-c+d")),
         C::authorized(QStringLiteral("4/0Ab-c+d"), kState)},
        {head(QStringLiteral("/callback?code=C&state=") + kState), C::authorized(QStringLiteral("C"), kState)},
        {head(QStringLiteral("/?error=access_denied&state=") + kState), C::denied(QStringLiteral("access_denied"), kState)},
        {head(QStringLiteral("/?code=&error=x&state=") + kState), C::denied(QStringLiteral("x"), kState)},
        {head(QStringLiteral("/?error=access_denied")), std::nullopt},                    // denial without state
        {head(QStringLiteral("/?code=C")), std::nullopt},                                 // code without state
        {head(QStringLiteral("/?code=C&state=") + kState.toLower()), std::nullopt},        // state differs in case
        {head(QStringLiteral("/?code=C&state=outro")), std::nullopt},
        {head(QStringLiteral("/favicon.ico")), std::nullopt},                             // no query
        {head(QStringLiteral("/?")), std::nullopt},
        {head(QStringLiteral("/?state=") + kState), std::nullopt},                        // neither code nor error
        {head(QStringLiteral("/?code=%zz&state=") + kState), std::nullopt},                // not a URL
        {QStringLiteral("POST /?code=C&state=") + kState + QStringLiteral(" HTTP/1.1\r\n\r\n"), std::nullopt},
        {QStringLiteral("GET  /?code=C&state=") + kState + QStringLiteral("  HTTP/1.1\r\n\r\n"),
         C::authorized(QStringLiteral("C"), kState)}, // runs of spaces count as one
        {QStringLiteral("GET /?code=C&state=") + kState + QStringLiteral("\r\n\r\n"), std::nullopt}, // two parts
        {QStringLiteral("GET http://evil/?code=C&state=") + kState + QStringLiteral(" HTTP/1.1\r\n\r\n"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.request.toStdString());
        EXPECT_EQ(LoopbackRedirect::parseRedirect(c.request, kState), c.expected);
    }
    EXPECT_FALSE(LoopbackRedirect::parseRedirect(head(QStringLiteral("/?code=C&state=")), QString()));
}

TEST(LoopbackRedirectParsing, HeadIsCompleteOnlyWhenWholeAndValidUtf8)
{
    using S = LoopbackRedirect::HeadState;
    const QByteArray whole = "GET /?x=\xC3\xA7 HTTP/1.1\r\n\r\n";
    EXPECT_EQ(LoopbackRedirect::headState(whole), S::complete);
    EXPECT_EQ(LoopbackRedirect::headState("GET / HTTP/1.1\r\n"), S::incomplete);
    // A multi-byte character cut at the end of what arrived so far is waited for.
    EXPECT_EQ(LoopbackRedirect::headState(QByteArray("GET /?x=\xC3 HTTP/1.1\r\n\r\n").left(9) + "\r\n\r\n\xC3"),
              S::incomplete);
    EXPECT_EQ(LoopbackRedirect::headState(QByteArray(65536, 'a')), S::incomplete);
    EXPECT_EQ(LoopbackRedirect::headState(QByteArray(65537, 'a')), S::tooLarge);
}

TEST(LoopbackRedirectParsing, AnswersHaveExactLengths)
{
    const QByteArray refusal = LoopbackRedirect::badRequestResponse();
    EXPECT_TRUE(refusal.startsWith("HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                   "Content-Length: 39\r\nConnection: close\r\n\r\n"));
    EXPECT_TRUE(refusal.endsWith("Resposta de autenticação não aceita."));
    EXPECT_EQ(QByteArray("Resposta de autenticação não aceita.").size(), 39);

    for (const auto &callback : {OAuthCallback::authorized(QStringLiteral("c"), kState),
                                 OAuthCallback::denied(QStringLiteral("access_denied"), kState)}) {
        const QByteArray page = LoopbackRedirect::completionPage(callback);
        const QByteArray response = LoopbackRedirect::completionResponse(callback);
        EXPECT_TRUE(response.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                                        + QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n"));
        EXPECT_TRUE(response.endsWith(page));
        EXPECT_TRUE(page.startsWith("<!DOCTYPE html>"));
        EXPECT_TRUE(page.contains("<meta charset=\"utf-8\">"));
        EXPECT_TRUE(page.contains("<title>Kovi Radurevava</title>"));
        EXPECT_TRUE(page.contains("Você já pode fechar esta janela"));
    }
    EXPECT_TRUE(LoopbackRedirect::completionPage(OAuthCallback::authorized({}, kState)).contains("\xE2\x9C\x93"));
    EXPECT_TRUE(LoopbackRedirect::completionPage(OAuthCallback::denied({}, kState)).contains("<h1>Acesso não concedido</h1>"));
}

namespace {

// A raw client that writes what a test says, piece by piece, on its own thread,
// and keeps what the listener answered.
class RawClient
{
public:
    RawClient(quint16 port, std::vector<QByteArray> pieces, std::chrono::milliseconds gap = 0ms, bool halfClose = false)
    {
        m_thread = std::thread([this, port, pieces = std::move(pieces), gap, halfClose] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                m_connected = false;
                m_done = true;
                return;
            }
            m_connected = true;
            for (const QByteArray &piece : pieces) {
                ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
                if (gap.count())
                    std::this_thread::sleep_for(gap);
            }
            if (halfClose)
                ::shutdown(fd, SHUT_WR);
            const timeval timeout{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            char buffer[4096];
            ssize_t n;
            std::string reply;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
                reply.append(buffer, size_t(n));
            ::close(fd);
            m_reply = std::move(reply);
            m_done = true;
        });
    }
    ~RawClient() { m_thread.join(); }

    bool finish() { return waitUntil([this] { return m_done.load(); }, 15000); }
    const std::string &reply() const { return m_reply; }
    bool connected() const { return m_connected; }
    int status() const { return m_reply.size() > 12 ? std::stoi(m_reply.substr(9, 3)) : 0; }

private:
    std::thread m_thread;
    std::atomic<bool> m_done = false;
    std::atomic<bool> m_connected = false;
    std::string m_reply;
};

class LoopbackListener : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LoopbackRedirectListener::Options options;
        options.requestDeadline = 300ms;
        listener = LoopbackRedirectListener::bind(options, &owner);
        ASSERT_TRUE(listener);
        continuation = std::make_shared<OAuthCodeContinuation>();
        ASSERT_TRUE(continuation->attachListener([this] { listener->stop(); }));
        listener->serve(kState, continuation);
        auto store = result;
        [](std::shared_ptr<OAuthCodeContinuation> waited,
           std::shared_ptr<std::optional<std::optional<OAuthCallback>>> out) -> QCoro::Task<void> {
            std::optional<OAuthCallback> callback = co_await waited->wait();
            *out = callback;
        }(continuation, store);
    }

    void TearDown() override
    {
        // Ends the wait of a test that delivered nothing, so that it does not outlive the test.
        continuation->finish(std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    }

    quint16 port() const { return listener->port(); }
    QByteArray redirect(const QString &query) { return head(QStringLiteral("/?") + query).toUtf8(); }

    QObject owner;
    std::unique_ptr<LoopbackRedirectListener> listener;
    std::shared_ptr<OAuthCodeContinuation> continuation;
    std::shared_ptr<std::optional<std::optional<OAuthCallback>>> result =
        std::make_shared<std::optional<std::optional<OAuthCallback>>>();
};

}

TEST_F(LoopbackListener, ARedirectInSmallPiecesIsDeliveredOnceAndTheListenerStops)
{
    // The favicon request first: refused, the wait goes on.
    RawClient icon(port(), {head(QStringLiteral("/favicon.ico")).toUtf8()});
    ASSERT_TRUE(icon.finish());
    EXPECT_EQ(icon.status(), 400);
    EXPECT_NE(icon.reply().find("Resposta de autenticação não aceita."), std::string::npos);
    RawClient wrongState(port(), {redirect(QStringLiteral("code=C&state=outro"))});
    ASSERT_TRUE(wrongState.finish());
    EXPECT_EQ(wrongState.status(), 400);
    EXPECT_FALSE(result->has_value());

    // The head arrives a few bytes at a time, with a character cut in two.
    const QByteArray whole = redirect(QStringLiteral("state=") + kState + QStringLiteral("&code=4%2Fc%C3%B3digo&x=\u00e7"));
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < whole.size(); at += 5)
        pieces.push_back(whole.mid(at, 5));
    RawClient browser(port(), pieces, 2ms);
    ASSERT_TRUE(browser.finish());
    EXPECT_EQ(browser.status(), 200);
    EXPECT_NE(browser.reply().find("Autenticação concluída"), std::string::npos);
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ(**result, OAuthCallback::authorized(QStringLiteral("4/código"), kState));

    // Finished: no new connection is accepted.
    EXPECT_FALSE(listener->isListening());
    RawClient late(port(), {redirect(QStringLiteral("state=") + kState + QStringLiteral("&code=D"))});
    ASSERT_TRUE(late.finish());
    EXPECT_FALSE(late.connected());
}

TEST_F(LoopbackListener, AConnectionAcceptedBeforeTheEndIsStillAnsweredWithTheRefusal)
{
    // Connected and half-way through its head when another redirect finishes the attempt.
    const QByteArray second = redirect(QStringLiteral("state=") + kState + QStringLiteral("&code=B"));
    RawClient slow(port(), {second.left(10), second.mid(10)}, 150ms);
    waitUntil([] { return false; }, 50);
    RawClient first(port(), {redirect(QStringLiteral("state=") + kState + QStringLiteral("&code=A"))});
    ASSERT_TRUE(first.finish());
    ASSERT_TRUE(slow.finish());
    EXPECT_EQ(first.status(), 200);
    EXPECT_EQ(slow.status(), 400);
    EXPECT_EQ(**result, OAuthCallback::authorized(QStringLiteral("A"), kState));
}

TEST_F(LoopbackListener, OversizedSlowOrTruncatedHeadsAreClosedWithoutAnAnswer)
{
    const struct {
        const char *what;
        std::vector<QByteArray> pieces;
        bool halfClose;
    } cases[] = {
        {"a head beyond 64 KiB", {QByteArray("GET /?") + QByteArray(65537, 'a')}, false},
        {"a head that never ends", {QByteArray("GET /?code=C&state=")}, false},
        {"a peer that stops sending", {QByteArray("GET /?code=C")}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        RawClient client(port(), c.pieces, 0ms, c.halfClose);
        ASSERT_TRUE(client.finish());
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(client.reply().empty()) << client.reply();
    }
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(listener->isListening());
}

TEST_F(LoopbackListener, ListensOnTheIpv4LoopbackOnly)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHostIPv6, port());
    EXPECT_FALSE(probe.waitForConnected(1000));
    const auto addresses = QHostAddress(QHostAddress::LocalHost);
    QTcpServer other;
    // The port is not shared: nobody else binds it while the listener holds it.
    EXPECT_FALSE(other.listen(addresses, port()));
}

TEST(LoopbackListenerPorts, ATakenPortIsSkippedInsteadOfFailing)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = squatter.serverPort();
    int draws = 0;
    LoopbackRedirectListener::Options options;
    options.drawPort = [&] { return ++draws < 3 ? taken : quint16(0); };
    QObject owner;
    auto listener = LoopbackRedirectListener::bind(options, &owner);
    ASSERT_TRUE(listener);
    EXPECT_NE(listener->port(), taken);
    EXPECT_EQ(draws, 3);

    // Every random draw taken: any free port still serves.
    options.drawPort = [&] { return taken; };
    auto fallback = LoopbackRedirectListener::bind(options, &owner);
    ASSERT_TRUE(fallback);
    EXPECT_NE(fallback->port(), taken);

    for (int i = 0; i < 500; ++i) {
        const quint16 port = LoopbackRedirectListener::drawRandomPort();
        ASSERT_GE(port, 49152);
    }
}

TEST(OAuthCodeContinuation, FinishesOnceAndStopsTheListenerOutsideItsLock)
{
    OAuthCodeContinuation continuation;
    int stops = 0;
    ASSERT_TRUE(continuation.attachListener([&] {
        ++stops;
        EXPECT_TRUE(continuation.isFinished());
    }));
    EXPECT_TRUE(continuation.finish(OAuthCallback::authorized(QStringLiteral("c"), kState)));
    EXPECT_FALSE(continuation.finish(std::nullopt));
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(continuation.attachListener([] {}));
    const auto callback = awaitTask(continuation.wait());
    ASSERT_TRUE(callback);
    EXPECT_EQ(*callback, OAuthCallback::authorized(QStringLiteral("c"), kState));
}
