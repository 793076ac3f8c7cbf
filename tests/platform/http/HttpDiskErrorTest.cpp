#include "HttpTestServer.h"

#include "platform/http/FileBodySink.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>

using namespace httptest;

class HttpDiskErrorTest : public HttpFixture
{
};

TEST_F(HttpDiskErrorTest, FullDiskKeepsItsErrnoSoItIsRecognised)
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "/dev/full is not available";
    auto sink = std::make_shared<FileBodySink>();
    ASSERT_EQ(sink->open(QStringLiteral("/dev/full")), 0);
    HttpSession session;
    HttpRequest request = get("/bytes?size=500000");
    request.sink = sink;
    const HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::cannotWriteToFile);
    EXPECT_EQ(result.error->posixErrno, ENOSPC);
    EXPECT_TRUE(result.error->isDiskFull());
    EXPECT_FALSE(result.error->isCancellation());
    EXPECT_EQ(result.response.status, 200);

    // In the shared error form the full disk is the underlying POSIX error 28.
    const PlatformError shared = result.error->toPlatformError();
    EXPECT_EQ(shared.domain, ErrorDomain::url);
    EXPECT_EQ(shared.code, UrlErrorCode::cannotWriteToFile);
    ASSERT_TRUE(shared.underlying);
    EXPECT_EQ(shared.underlying->domain, ErrorDomain::posix);
    EXPECT_EQ(shared.underlying->code, 28);
}

TEST(FileBodySinkTest, ReportsOpenAndWriteFailuresAsErrno)
{
    QTemporaryDir dir;
    FileBodySink sink;
    EXPECT_EQ(sink.open(dir.filePath(QStringLiteral("falta/arquivo.bin"))), ENOENT);
    EXPECT_EQ(sink.writeAll("x", 1), EBADF);
    EXPECT_EQ(sink.open(dir.filePath(QStringLiteral("a.bin")), -1), EINVAL);

    ASSERT_EQ(sink.open(dir.filePath(QStringLiteral("a.bin"))), 0);
    EXPECT_EQ(sink.writeAll("abc", 3), 0);
    EXPECT_EQ(sink.sync(), 0);
    EXPECT_EQ(sink.close(), 0);
    EXPECT_EQ(QFileInfo(dir.filePath(QStringLiteral("a.bin"))).permissions() & QFileDevice::ReadOther, 0);
    // Reopening at an offset keeps what is before it.
    ASSERT_EQ(sink.open(dir.filePath(QStringLiteral("a.bin")), 1), 0);
    EXPECT_EQ(sink.writeAll("ZZ", 2), 0);
    sink.close();
    QFile file(dir.filePath(QStringLiteral("a.bin")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("aZZ"));
}

TEST(HttpErrorTest, CurlResultsMapToTheCodesCallersClassify)
{
    struct Case
    {
        int curl;
        int osErrno;
        qint64 code;
    };
    const Case cases[] = {
        {28, 0, UrlErrorCode::timedOut},                   // operation timed out
        {6, 0, UrlErrorCode::cannotFindHost},              // could not resolve
        {7, ECONNREFUSED, UrlErrorCode::cannotConnectToHost},
        {7, ENETUNREACH, UrlErrorCode::notConnectedToInternet},
        {56, ECONNRESET, UrlErrorCode::networkConnectionLost},
        {18, 0, UrlErrorCode::networkConnectionLost},      // partial file
        {52, 0, UrlErrorCode::networkConnectionLost},      // empty reply
        {35, 0, UrlErrorCode::secureConnectionFailed},
        {60, 0, UrlErrorCode::serverCertificateUntrusted},
        {8, 0, UrlErrorCode::badServerResponse},
        {47, 0, UrlErrorCode::httpTooManyRedirects},
        {23, 0, UrlErrorCode::cannotWriteToFile},
        {42, 0, UrlErrorCode::cancelled},
        {99999, 0, UrlErrorCode::unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(urlErrorCodeForCurl(c.curl, c.osErrno), c.code) << c.curl;

}

TEST_F(HttpDiskErrorTest, RefusedConnectionIsCannotConnect)
{
    // A port that was just free: nothing listens there.
    fakes::FakeHttpServer closed;
    ASSERT_TRUE(closed.start());
    const std::string base = closed.baseUrl();
    closed.stop();
    HttpSession session;
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(base + "/"));
    const HttpResult result = session.perform(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error->code, UrlErrorCode::cannotConnectToHost);
    EXPECT_EQ(result.response.status, 0);
}
