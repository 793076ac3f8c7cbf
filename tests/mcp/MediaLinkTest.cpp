#include "MCPToolError.h"
#include "McpTestSupport.h"
#include "MediaLink.h"
#include "support/CloudLinkCases.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <QUrlQuery>

using nlohmann::json;
using namespace McpTest;
using MediaLink::Kind;

namespace {

std::string validationMessage(const std::string &url)
{
    try {
        MediaLink::validateLink(url);
    } catch (const MCPToolError &failure) {
        return failure.message();
    }
    return "";
}

std::string queryValue(const std::string &url, const char *name)
{
    const QUrl parsed(QString::fromStdString(url));
    return QUrlQuery(parsed.query(QUrl::FullyEncoded))
        .queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded)
        .toStdString();
}

class DownloadLinkTest : public ::testing::Test
{
protected:
    TempFolder folder;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    KoviMCPServer server = makeServer(folder.path(), recorder);

    // Plays the application: records the request's status entry when the URL is opened.
    void answerWith(json entryFields)
    {
        recorder->onLaunch = [this, entryFields] {
            json entry = entryFields;
            entry["id"] = queryValue(recorder->launches.back().at(1), "requestId");
            writeFile(folder.file("chrome-bridge-status.json"),
                      json::array({json{{"id", "other"}, {"status", "queued"}}, entry}).dump());
        };
    }
};

} // namespace

TEST(MediaLinkValidation, LinksAreTrimmedCompletedOrRefused)
{
    EXPECT_EQ(MediaLink::validateLink("  \n youtube.com/watch?v=abc \t\n"), "https://youtube.com/watch?v=abc");
    EXPECT_EQ(MediaLink::validateLink("http://x.com/a"), "http://x.com/a");
    const std::vector<std::pair<std::string, std::string>> refused{
        {"", "Informe o link do vídeo ou do arquivo."},
        {" \n\t ", "Informe o link do vídeo ou do arquivo."},
        {"-https://youtube.com", "Link inválido."},
        {"--exec=rm", "Link inválido."},
        {"https://you tube.com/x", "Link inválido. Confira se copiou o endereço inteiro."},
        {"ftp://files.example.org/a", "Link não suportado (files.example.org): use um endereço http ou https."},
        {"file:///etc/passwd", "Link não suportado (sem site): use um endereço http ou https."},
    };
    for (const auto &[link, message] : refused)
        EXPECT_EQ(validationMessage(link), message) << link;
}

TEST(MediaLinkValidation, HostsAreClassifiedByWholeDomain)
{
    const std::vector<std::pair<std::string, Kind>> cases{
        {"drive.google.com", Kind::cloud},    {"docs.google.com", Kind::cloud},
        {"www.dropbox.com", Kind::cloud},     {"1drv.ms", Kind::cloud},
        {"empresa.sharepoint.com", Kind::cloud}, {"onedrive.live.com", Kind::cloud},
        {"youtube.com", Kind::media},         {"m.youtube.com", Kind::media},
        {"youtu.be", Kind::media},            {"www.instagram.com", Kind::media},
        {"tiktok.com", Kind::media},          {"twitter.com", Kind::media},
        {"x.com", Kind::media},               {"notyoutube.com", Kind::unsupported},
        {"box.com", Kind::unsupported},       {"google.com", Kind::unsupported},
        {"", Kind::unsupported},
    };
    for (const auto &[host, kind] : cases)
        EXPECT_EQ(MediaLink::linkKind(host), kind) << host;
}

TEST(MediaLinkValidation, RequestUrlKeepsEveryValueIntact)
{
    const std::string link = "https://youtube.com/watch?v=a+b&list=c%20d&x=é/ü";
    const std::string url = MediaLink::appRequestURL(
        MediaLink::RequestKind::download, {{"url", link}, {"source", "claude"}, {"requestId", "r-1"}});
    EXPECT_EQ(url.rfind("kovidownloader://download?url=", 0), 0u) << url;
    EXPECT_EQ(url.find('+'), std::string::npos) << "a plus would read as a blank";
    EXPECT_NE(url.find("%2B"), std::string::npos);
    EXPECT_EQ(queryValue(url, "url"), link);
    EXPECT_EQ(queryValue(url, "source"), "claude");
    EXPECT_EQ(MediaLink::appRequestURL(MediaLink::RequestKind::link, {{"url", "a&b=c"}}),
              "kovidownloader://link?url=a%26b%3Dc");
}

TEST_F(DownloadLinkTest, MediaLinkOpensTheRequestUrlAndReportsTheStatus)
{
    answerWith({{"status", "queued"}, {"source", "claude"}});
    const json result = server.toolResult(
        "baixar_link", json{{"url", " www.youtube.com/watch?v=1 "}, {"formato", "MP3"}, {"qualidade", "Melhor"}});
    ASSERT_FALSE(isError(result)) << resultText(result);
    const json answer = resultJson(result);
    // The application kovi-mcp belongs with is started with the URL (a running
    // one takes it over D-Bus), never whatever the desktop registered for the scheme.
    EXPECT_TRUE(recorder->commands.empty());
    ASSERT_EQ(recorder->launches.size(), 1u);
    const auto &command = recorder->launches.front();
    ASSERT_EQ(command.size(), 2u);
    EXPECT_EQ(command[0], "/opt/kovi/kovi-radurevava");
    EXPECT_EQ(queryValue(command[1], "url"), "https://www.youtube.com/watch?v=1");
    EXPECT_EQ(queryValue(command[1], "format"), "audio");
    EXPECT_EQ(queryValue(command[1], "quality"), "best");
    EXPECT_EQ(queryValue(command[1], "source"), "claude");
    const std::string requestId = answer.at("pedido");
    EXPECT_EQ(queryValue(command[1], "requestId"), requestId);
    EXPECT_EQ(requestId.size(), 36u);
    EXPECT_EQ(QString::fromStdString(requestId).toLower().toStdString(), requestId);
    EXPECT_EQ(answer, (json{{"enviado", true}, {"tipo", "rede social"}, {"pedido", requestId}, {"formato", "MP3"},
                            {"qualidade", "best"}, {"status", "queued"},
                            {"aviso", "Use status_pedidos com este pedido para acompanhar."}}));
}

TEST_F(DownloadLinkTest, FormatAndQualityTables)
{
    answerWith({{"status", "downloading"}});
    const std::vector<std::tuple<json, std::string, std::string>> accepted{
        {json::object(), "MP4", "best"},
        {json{{"formato", 3}, {"qualidade", false}}, "MP4", "best"},
        {json{{"formato", "Audio"}, {"qualidade", "1080P"}}, "MP3", "1080"},
        {json{{"formato", "video"}, {"qualidade", "360p"}}, "MP4", "360"},
    };
    for (auto [arguments, format, quality] : accepted) {
        arguments["url"] = "https://x.com/u/status/1";
        const json answer = resultJson(server.toolResult("baixar_link", arguments));
        EXPECT_EQ(answer.at("formato"), format) << arguments.dump();
        EXPECT_EQ(answer.at("qualidade"), quality) << arguments.dump();
        EXPECT_EQ(answer.at("status"), "downloading");
    }
    recorder->launches.clear();
    const std::vector<std::pair<json, std::string>> refused{
        {json{{"formato", "m4a"}}, "Formato inválido: use mp4 ou mp3."},
        {json{{"formato", "mp3 "}}, "Formato inválido: use mp4 ou mp3."},
        {json{{"qualidade", "4k"}}, "Qualidade inválida: use best, 1080, 720, 480 ou 360."},
    };
    for (auto [arguments, message] : refused) {
        arguments["url"] = "https://tiktok.com/@a/video/1";
        const json result = server.toolResult("baixar_link", arguments);
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(resultText(result), message);
    }
    EXPECT_TRUE(recorder->launches.empty()) << "nothing is opened for a refused request";
}

TEST_F(DownloadLinkTest, CloudLinkOpensTheLinkWindowWhateverTheFormat)
{
    const json result = server.toolResult("baixar_link", json{{"url", "https://drive.google.com/file/d/1AbCdEfGhIjKlMnOp/view"},
                                                              {"formato", "m4a"}});
    ASSERT_FALSE(isError(result)) << resultText(result);
    EXPECT_EQ(resultJson(result).at("tipo"), "nuvem");
    ASSERT_EQ(recorder->launches.size(), 1u);
    EXPECT_EQ(recorder->launches[0], (std::vector<std::string>{"/opt/kovi/kovi-radurevava", "kovidownloader://link?url=https%3A%2F%2Fdrive.google.com%2Ffile%2Fd%2F1AbCdEfGhIjKlMnOp%2Fview"}));
}

TEST_F(DownloadLinkTest, ACloudLinkGoesToTheApplicationOnlyWhenItOpensTheLinkWindow)
{
    // The table the application's tests run too: what it would not open is
    // refused here, with a text, instead of being reported as opened.
    for (const kovi::test::CloudLinkCase &c : kovi::test::cloudLinkCases) {
        SCOPED_TRACE(c.link);
        recorder->launches.clear();
        const json result = server.toolResult("baixar_link", json{{"url", c.link}});
        EXPECT_EQ(isError(result), !c.opens) << resultText(result);
        EXPECT_EQ(recorder->launches.size(), c.opens ? 1u : 0u);
        if (!c.opens) {
            EXPECT_EQ(resultText(result).rfind("Este link ", 0), 0u) << resultText(result);
        }
    }
}

TEST_F(DownloadLinkTest, UnsupportedSiteNamesItsLowerCasedHost)
{
    const json result = server.toolResult("baixar_link", json{{"url", "https://NotYouTube.com/v"}});
    EXPECT_TRUE(isError(result));
    EXPECT_NE(resultText(result).find("Este site (notyoutube.com) não é suportado."), std::string::npos);
    EXPECT_TRUE(recorder->launches.empty());
}

TEST_F(DownloadLinkTest, StatusEntryOutcomes)
{
    const std::vector<std::pair<json, std::string>> cases{
        {json{{"status", "failed"}, {"error", ""}}, "O Kovi recusou o pedido: motivo não informado."},
        {json{{"status", "failed"}, {"error", "URL externa não suportada"}}, "O Kovi recusou o pedido: URL externa não suportada."},
        {json{{"title", "sem status"}}, ""},
    };
    for (const auto &[entry, expected] : cases) {
        answerWith(entry);
        const json result = server.toolResult("baixar_link", json{{"url", "https://youtu.be/x"}});
        if (entry.contains("status")) {
            EXPECT_TRUE(isError(result));
            EXPECT_EQ(resultText(result), expected);
        } else {
            EXPECT_EQ(resultJson(result).at("status"), expected) << "an entry without status is not 'aguardando'";
        }
    }
}

TEST_F(DownloadLinkTest, EntryNeverAppearingEndsAtTheDeadline)
{
    server.replyWait = 8;
    writeFile(folder.file("chrome-bridge-status.json"), "{corrupt");
    const json answer = resultJson(server.toolResult("baixar_link", json{{"url", "https://instagram.com/p/1"}}));
    EXPECT_EQ(answer.at("status"), "aguardando o app");
    EXPECT_EQ(recorder->clock.elapsed, std::chrono::seconds(8)) << "the wait ends at its deadline";
    EXPECT_EQ(recorder->clock.sleeps, (std::vector<std::chrono::steady_clock::duration>(32, std::chrono::milliseconds(250))))
        << "the file is read every 250 ms";
}

TEST_F(DownloadLinkTest, EntryAppearingLaterIsFound)
{
    server.replyWait = 8;
    std::string requestId;
    recorder->onLaunch = [&] { requestId = queryValue(recorder->launches.back().at(1), "requestId"); };
    recorder->clock.onSleep = [&] {
        if (recorder->clock.elapsed == std::chrono::seconds(1))
            writeFile(folder.file("chrome-bridge-status.json"),
                      json::array({json{{"id", requestId}, {"status", "fetchingInfo"}}}).dump());
    };
    const json answer = resultJson(server.toolResult("baixar_link", json{{"url", "https://youtube.com/shorts/1"}}));
    EXPECT_EQ(answer.at("status"), "fetchingInfo");
    EXPECT_EQ(recorder->clock.elapsed, std::chrono::seconds(1)) << "found at the first read after it appeared";
}

TEST_F(DownloadLinkTest, OpenFailureNamesTheApplicationAndSkipsTheWait)
{
    recorder->launchSucceeds = false;
    server.replyWait = 30;
    const json result = server.toolResult("baixar_link", json{{"url", "https://youtube.com/watch?v=1"}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(resultText(result), "Não foi possível abrir o Kovi Radurevava (/opt/kovi/kovi-radurevava).");
}
