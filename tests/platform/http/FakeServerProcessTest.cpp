#include "fakes/ByteSource.h"
#include "platform/http/ContentRange.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "support/BuiltPrograms.h"


#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QProcess>

#include <map>

// kovi-fake-server is what benchmarks run beside the application: it must come up on
// a free port, say where, serve, and go away when its parent lets go of it.
namespace {

struct Started
{
    std::string url;
    std::map<std::string, std::string> info; // name=value lines after the URL
    std::vector<std::string> lines;
};

// Reads the URL line and the name=value lines up to the empty line.
bool readAnnouncement(QProcess &process, Started &started)
{
    while (true) {
        while (!process.canReadLine()) {
            if (!process.waitForReadyRead(20000))
                return false;
        }
        const std::string line = process.readLine().trimmed().toStdString();
        if (started.url.empty()) {
            started.url = line;
            continue;
        }
        if (line.empty())
            return true;
        started.lines.push_back(line);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos)
            started.info[line.substr(0, equals)] = line.substr(equals + 1);
    }
}

class FakeServerProcessTest : public ::testing::Test
{
protected:
    void SetUp() override { UrlPolicy::setLoopbackHttpAllowed(true); }
    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
        UrlPolicy::setLoopbackHttpAllowed(false);
    }
    void start(const QStringList &arguments)
    {
        process.start(QString::fromStdString(kovi::test::builtProgram("kovi-fake-server")), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
        ASSERT_TRUE(readAnnouncement(process, started)) << process.readAllStandardError().toStdString();
    }
    HttpRequest get(const std::string &path) const
    {
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(started.url + path));
        return request;
    }

    QProcess process;
    Started started;
    HttpSession session;
};

}

TEST_F(FakeServerProcessTest, ByteServerPrintsItsUrlServesRangesAndStopsWhenStdinCloses)
{
    start({QStringLiteral("bytes"), QStringLiteral("--size"), QStringLiteral("2M"), QStringLiteral("--seed"),
           QStringLiteral("4"), QStringLiteral("--md5")});
    ASSERT_EQ(started.url.rfind("http://127.0.0.1:", 0), 0u) << started.url;
    const auto expected = fakes::patternBytes(2 * 1024 * 1024, 4);
    EXPECT_EQ(started.info["size"], "2097152");
    EXPECT_EQ(started.info["md5"], expected->md5Hex());

    HttpRequest ranged = get("/qualquer.bin");
    ranged.headers.set("Range", "bytes=1048576-1049599");
    const HttpResult result = session.perform(ranged);
    ASSERT_EQ(result.response.status, 206);
    EXPECT_EQ(parseContentRange(result.response.headers.valueOr("Content-Range")),
              (ContentRange{1048576, 1049599, 2 * 1024 * 1024}));
    EXPECT_EQ(result.response.body.toStdString(), expected->readRange(1048576, 1024));

    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(session.perform(get("/depois")).ok());
}

TEST_F(FakeServerProcessTest, GoogleServerHandsOutTokensAppliesFaultsAndStopsOnSigterm)
{
    start({QStringLiteral("google"), QStringLiteral("--user"), QStringLiteral("a@example.com"), QStringLiteral("--user"),
           QStringLiteral("b@example.com"), QStringLiteral("--file"), QStringLiteral("f1:filme.mkv:1M:2"),
           QStringLiteral("--fault"), QStringLiteral("query.alt=media,range-start=0,status=503,retry-after=4"),
           QStringLiteral("--until-signal")});
    ASSERT_EQ(started.lines.size(), 3u);
    const std::string userLine = started.lines[1]; // "user=b@example.com access_token=... refresh_token=..."
    ASSERT_EQ(userLine.rfind("user=b@example.com access_token=", 0), 0u) << userLine;
    const std::string token = userLine.substr(userLine.find("access_token=") + 13,
                                              userLine.find(' ', userLine.find("access_token=")) - userLine.find("access_token=") - 13);
    EXPECT_EQ(started.info["file"], "f1 size=1048576 md5=" + fakes::patternBytes(1024 * 1024, 2)->md5Hex());

    HttpRequest who = get("/oauth2/v2/userinfo");
    who.headers.set("Authorization", "Bearer " + QByteArray::fromStdString(token));
    const HttpResult profile = session.perform(who);
    ASSERT_EQ(profile.response.status, 200);
    EXPECT_EQ(nlohmann::json::parse(profile.response.body.toStdString()).at("email"), "b@example.com");

    HttpRequest media = get("/drive/v3/files/f1?alt=media");
    media.headers.set("Authorization", "Bearer " + QByteArray::fromStdString(token));
    media.headers.set("Range", "bytes=0-99");
    HttpResult result = session.perform(media);
    EXPECT_EQ(result.response.status, 503);
    EXPECT_EQ(result.response.headers.valueOr("Retry-After"), QByteArray("4"));
    result = session.perform(media);
    EXPECT_EQ(result.response.status, 206);
    EXPECT_EQ(result.response.body.toStdString(), fakes::patternBytes(1024 * 1024, 2)->readRange(0, 100));

    // With --until-signal a closed stdin is not the end; SIGTERM is.
    process.closeWriteChannel();
    EXPECT_EQ(session.perform(who).response.status, 200);
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(FakeServerProcessTest, BadArgumentsExitWithAMessage)
{
    const std::vector<QStringList> cases = {
        {},
        {QStringLiteral("ftp")},
        {QStringLiteral("bytes")},
        {QStringLiteral("bytes"), QStringLiteral("--size"), QStringLiteral("muito")},
        {QStringLiteral("bytes"), QStringLiteral("--size"), QStringLiteral("1M"), QStringLiteral("--user"), QStringLiteral("a@b")},
        {QStringLiteral("google"), QStringLiteral("--fault"), QStringLiteral("status=abc")},
        {QStringLiteral("google"), QStringLiteral("--file"), QStringLiteral("so-um-campo")},
        {QStringLiteral("google"), QStringLiteral("--validators")},
    };
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess bad;
        bad.start(QString::fromStdString(kovi::test::builtProgram("kovi-fake-server")), arguments);
        ASSERT_TRUE(bad.waitForFinished(20000));
        EXPECT_EQ(bad.exitCode(), 2);
        EXPECT_TRUE(bad.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(bad.readAllStandardError().isEmpty());
    }
}
