#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "fakes/FakeDrive.h"
#include "platform/http/UrlPolicy.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

// Ranges of a Drive file as the engine asks for them: bearer token, a condition on
// the version, and the answers Drive gives when the file changed or is missing.
class DriveMediaRangeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UrlPolicy::setLoopbackHttpAllowed(true);
        ASSERT_TRUE(server.start());
        drive.addFile("big", "grande.bin", "root", content);
    }
    void TearDown() override
    {
        server.stop();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }
    static HttpSessionConfig config()
    {
        HttpSessionConfig c = downloadSessionConfiguration(QStringLiteral("drive-ranges-test"));
        c.waitsForConnectivity = false;
        return c;
    }
    DirectRangeStreamSession::StreamRequest stream(const std::string &id, ContentRange range, const QString &destination)
    {
        DirectRangeStreamSession::StreamRequest request;
        request.request.url =
            QUrl(QString::fromStdString(server.baseUrl() + "/drive/v3/files/" + id + "?alt=media&supportsAllDrives=true"));
        request.request.headers.set("Authorization", "Bearer token-de-teste");
        request.request.headers.set("Accept-Encoding", "identity");
        request.expectedRange = range;
        request.destination = destination;
        request.interruptedPrefix = destination + QStringLiteral(".interrupted");
        return request;
    }

    fakes::FakeHttpServer server;
    fakes::FakeDrive drive{server};
    std::shared_ptr<const fakes::ByteSource> content = fakes::patternBytes(4 * 1024 * 1024 + 9, 17);
    QTemporaryDir dir;
    DirectRangeStreamSession session{config()};
};

TEST_F(DriveMediaRangeTest, AConditionalRangeLandsAndAChangedFileIsRefused)
{
    const std::int64_t total = content->size();
    const ContentRange range{1024 * 1024, 3 * 1024 * 1024 - 1, total};
    auto first = stream("big", range, dir.filePath(QStringLiteral("part-1")));
    // The tag Drive sends is whatever its media answers carry; learn it first.
    const auto probe = [&] {
        HttpRequest head;
        head.url = first.request.url;
        head.headers = first.request.headers;
        head.headers.set("Range", "bytes=0-0");
        HttpSession plain;
        return plain.perform(head);
    }();
    ASSERT_EQ(probe.response.status, 206);
    const QByteArray tag = probe.response.headers.valueOr("ETag");
    ASSERT_FALSE(tag.isEmpty());
    first.request.headers.set("If-Match", tag);
    const auto landed = session.download(first, {});
    ASSERT_TRUE(landed.ok()) << landed.error->description.toStdString();
    EXPECT_TRUE(kovi::test::readFile(*landed.value)
                == QByteArray::fromStdString(content->readRange(range.start, range.end - range.start + 1)));

    drive.replaceContent("big", fakes::patternBytes(total, 18));
    auto second = stream("big", {0, 1024 * 1024 - 1, total}, dir.filePath(QStringLiteral("part-0")));
    second.request.headers.set("If-Match", tag);
    const auto changed = session.download(second, {});
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error->code, 412);
    EXPECT_FALSE(QFileInfo::exists(second.destination));

    auto unauthorised = stream("big", {0, 99, total}, dir.filePath(QStringLiteral("part-9")));
    unauthorised.request.headers.set("Authorization", "Bearer");
    const auto refused = session.download(unauthorised, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error->code, 401);
    EXPECT_EQ(radurevaVarorMessage(*refused.error),
              QStringLiteral("Sessão expirada. Entre na conta de novo e tente outra vez. (HTTP 401)"));

    const auto missing = session.download(stream("nao-existe", {0, 99, total}, dir.filePath(QStringLiteral("part-8"))), {});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error->code, 404);
}
