#include "HttpTestServer.h"

#include "fakes/TestCertificates.h"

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
