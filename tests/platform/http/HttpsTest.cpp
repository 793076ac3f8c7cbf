#include "HttpTestServer.h"

#include "fakes/TestCertificates.h"
#include "platform/http/HttpRouting.h"

#include <QTemporaryDir>

using namespace httptest;

// https with certificate checks on: a test CA is trusted through the session's CA
// file, never by switching verification off.
class HttpsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(fakes::writeTestCertificates(folder.path().toStdString(), certificates));
        server.emplace(fakes::FakeTls{certificates.certFile, certificates.keyFile});
        installTestRoutes(*server);
        ASSERT_TRUE(server->start());
    }
    void TearDown() override { server.reset(); }

    HttpRequest hello(const std::string &host) const
    {
        HttpRequest request;
        request.url = QUrl(QString::fromStdString("https://" + host + ":" + std::to_string(server->port()) + "/hello"));
        return request;
    }

    QTemporaryDir folder;
    fakes::TestCertificates certificates;
    std::optional<fakes::FakeHttpServer> server;
};

TEST_F(HttpsTest, TrustsTheTestAuthorityOnlyWhenConfiguredAndChecksTheName)
{
    ASSERT_FALSE(UrlPolicy::loopbackHttpAllowed()); // https needs no exception
    HttpSessionConfig trusting;
    trusting.caFile = QString::fromStdString(certificates.caFile);
    HttpSession session(trusting);
    const HttpResult ok = session.perform(hello("127.0.0.1"));
    ASSERT_TRUE(ok.ok()) << ok.error->curlCode;
    EXPECT_EQ(ok.response.body, QByteArray("olá"));

    // The certificate names 127.0.0.1 only.
    const HttpResult wrongName = session.perform(hello("localhost"));
    ASSERT_FALSE(wrongName.ok());
    EXPECT_EQ(wrongName.error->code, UrlErrorCode::serverCertificateUntrusted);

    // Without the test authority the same server is not trusted.
    HttpSession defaults;
    const HttpResult untrusted = defaults.perform(hello("127.0.0.1"));
    ASSERT_FALSE(untrusted.ok());
    EXPECT_EQ(untrusted.error->code, UrlErrorCode::serverCertificateUntrusted);
    EXPECT_FALSE(untrusted.error->message.contains(QStringLiteral("127.0.0.1")));
}

// Tools and tests send a product's https address to a loopback server under its
// own name: the certificate is checked against that name, not the address.
TEST(HttpsRoutingTest, ConnectToReachesAnotherServerAndStillChecksTheHostName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    fakes::TestCertificates certificates;
    ASSERT_TRUE(fakes::writeTestCertificates(folder.path().toStdString(), certificates, {"www.example-produto.com"}));
    fakes::FakeHttpServer server(fakes::FakeTls{certificates.certFile, certificates.keyFile});
    installTestRoutes(server);
    ASSERT_TRUE(server.start());
    const QString port = QString::number(server.port());
    HttpRouting::setCertificateAuthorityFile(QString::fromStdString(certificates.caFile));
    HttpRouting::setConnectTo({QStringLiteral("www.example-produto.com:443:127.0.0.1:") + port,
                               QStringLiteral("outro.example-produto.com:443:127.0.0.1:") + port});

    HttpSession session;
    HttpRequest request;
    request.url = QUrl(QStringLiteral("https://www.example-produto.com/hello"));
    const HttpResult ok = session.perform(request);
    ASSERT_TRUE(ok.ok()) << ok.error->curlCode;
    EXPECT_EQ(ok.response.body, QByteArray("olá"));
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().header("Host"), "www.example-produto.com");

    // Routed as well, but the certificate does not name it.
    request.url = QUrl(QStringLiteral("https://outro.example-produto.com/hello"));
    const HttpResult wrongName = session.perform(request);
    ASSERT_FALSE(wrongName.ok());
    EXPECT_EQ(wrongName.error->code, UrlErrorCode::serverCertificateUntrusted);

    HttpRouting::setConnectTo({});
    HttpRouting::setCertificateAuthorityFile({});

    EXPECT_TRUE(HttpRouting::isValidConnectToEntry(QStringLiteral("www.dropbox.com:443:127.0.0.1:8443")));
    EXPECT_TRUE(HttpRouting::isValidConnectToEntry(QStringLiteral("1drv.ms:443:[::1]:9000")));
    for (const char *refused : {"www.dropbox.com:443:127.0.0.1", ":443:127.0.0.1:8443", "a:0:b:1", "a:443:b:70000",
                                "a:443:b:8443:extra", "a b:443:c:1"})
        EXPECT_FALSE(HttpRouting::isValidConnectToEntry(QString::fromUtf8(refused))) << refused;
}
