#include "FileManagerReveal.h"
#include "LocalPaths.h"
#include "McpTestSupport.h"
#include "StatusItems.h"
#include "ToolArguments.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using namespace McpTest;

namespace {

std::vector<std::string> names(const json &items, const char *key)
{
    std::vector<std::string> result;
    for (const json &item : items)
        result.push_back(item.at(key).is_string() ? item.at(key).get<std::string>() : "<" + item.at(key).dump() + ">");
    return result;
}

class StatusHistoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    TempFolder folder;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    KoviMCPServer server = makeServer(folder.path(), recorder);

    json call(const std::string &tool, const json &arguments)
    {
        const json result = server.toolResult(tool, arguments);
        EXPECT_FALSE(isError(result)) << resultText(result);
        return resultJson(result);
    }
};

const char *historyFixture = R"([
  {"id":"1","name":"Vídeo de Férias","typeRaw":"social:YouTube","statusRaw":"completed","date":500,"localPath":"/v1.mp4"},
  {"id":"2","name":"relatorio.pdf","typeRaw":"driveDownload","statusRaw":"completed","date":800,"accountEmail":"a@b.c"},
  {"id":"3","name":"dropbox.zip","typeRaw":"dropboxDownload","statusRaw":"failed","date":700},
  {"id":"4","name":"VIDEO cru","typeRaw":"driveUpload","statusRaw":"cancelled","date":900,"accountEmail":""},
  {"id":"5","name":"vi\u0301deo decomposto","typeRaw":"social:Twitter\/X","statusRaw":"completed"},
  {"id":"6","name":"um","typeRaw":"oneDriveDownload","statusRaw":"completed","date":800},
  {"id":"7","name":"outro","typeRaw":"driveDownloadX","statusRaw":"Completed","date":"900"},
  42,
  {"id":"8","typeRaw":"driveUpload","statusRaw":"completed","date":100}
])";

} // namespace

TEST_F(StatusHistoryTest, HistoryFiltersCombineAndSortNewestFirst)
{
    writeFile(folder.file("history.json"), historyFixture);
    struct Case
    {
        json arguments;
        std::vector<std::string> expected;
        size_t total;
    };
    const std::vector<Case> cases{
        {json::object(), {"VIDEO cru", "relatorio.pdf", "um", "dropbox.zip", "Vídeo de Férias", "<null>", "vi\u0301deo decomposto", "outro"}, 8},
        {json{{"status", "completed"}}, {"relatorio.pdf", "um", "Vídeo de Férias", "<null>", "vi\u0301deo decomposto"}, 5},
        {json{{"status", "Completed"}}, {"outro"}, 1},
        {json{{"status", ""}, {"tipo", "download_drive"}}, {"relatorio.pdf", "outro"}, 2},
        {json{{"tipo", "redes_sociais"}}, {"Vídeo de Férias", "vi\u0301deo decomposto"}, 2},
        {json{{"tipo", "envio_drive"}, {"limite", 1}}, {"VIDEO cru"}, 2},
        {json{{"tipo", "outro"}}, {"VIDEO cru", "relatorio.pdf", "um", "dropbox.zip", "Vídeo de Férias", "<null>", "vi\u0301deo decomposto", "outro"}, 8},
        {json{{"busca", " \tVÍDEO "}}, {"Vídeo de Férias", "vi\u0301deo decomposto"}, 2},
        {json{{"busca", "video"}}, {"VIDEO cru"}, 1},
        {json{{"busca", "\n"}}, {}, 0},
        {json{{"busca", "   "}, {"limite", 2}}, {"VIDEO cru", "relatorio.pdf"}, 8},
    };
    for (const auto &testCase : cases) {
        const json answer = call("historico", testCase.arguments);
        EXPECT_EQ(names(answer.at("itens"), "nome"), testCase.expected) << testCase.arguments.dump();
        EXPECT_EQ(answer.at("total_no_filtro"), testCase.total) << testCase.arguments.dump();
    }
}

TEST_F(StatusHistoryTest, HistoryItemsShowStoredValuesAndLocalDates)
{
    writeFile(folder.file("history.json"), historyFixture);
    const json items = call("historico", json{{"busca", "relatorio"}}).at("itens");
    EXPECT_EQ(items.at(0), (json{{"nome", "relatorio.pdf"}, {"tipo", "driveDownload"}, {"status", "completed"},
                                 {"quando", "01/01/2001 00:13"}, {"conta", "a@b.c"}}));
    const json decomposed = call("historico", json{{"tipo", "redes_sociais"}, {"busca", "decomposto"}}).at("itens").at(0);
    EXPECT_EQ(decomposed.at("quando"), nullptr);
    EXPECT_EQ(decomposed.at("tipo"), "social:Twitter/X");
    EXPECT_FALSE(decomposed.contains("arquivo"));
}

TEST_F(StatusHistoryTest, HistoryOf35EntriesReportsTheWholeCount)
{
    json entries = json::array();
    for (int index = 0; index < 35; ++index)
        entries.push_back(json{{"name", "f" + std::to_string(index)}, {"typeRaw", "driveUpload"}, {"statusRaw", "completed"}, {"date", index}});
    writeFile(folder.file("history.json"), entries.dump());
    const json answer = call("historico", json::object());
    EXPECT_EQ(answer.at("total_no_filtro"), 35);
    EXPECT_EQ(answer.at("itens").size(), 20u);
    EXPECT_EQ(answer.at("itens").at(0).at("nome"), "f34");
}

TEST_F(StatusHistoryTest, CorruptOrMissingFilesReadAsEmpty)
{
    using namespace std::string_literals;
    // Entries that would show, were anything after them allowed.
    const std::string entries = R"([{"name":"a","source":"claude"}])";
    for (const std::string &content :
         std::vector<std::string>{"", "{", "{\"a\":1}", "null", "[1,2,\"x\"]", "\xff\xfe", entries + "\0"s,
                                  entries + "\0"s + entries, entries + " x", entries + entries, "\0"s + entries}) {
        writeFile(folder.file("history.json"), content);
        writeFile(folder.file("chrome-bridge-status.json"), content);
        EXPECT_EQ(call("historico", json::object()), (json{{"itens", json::array()}, {"total_no_filtro", 0}}))
            << testing::PrintToString(content);
        EXPECT_EQ(call("status_pedidos", json{{"so_do_claude", false}}), (json{{"pedidos", json::array()}}))
            << testing::PrintToString(content);
    }
    // A pipe in place of a file (nobody writes to it) reads as empty instead of blocking.
    ASSERT_EQ(unlink(folder.file("history.json").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.file("history.json").c_str(), 0600), 0);
    EXPECT_EQ(call("historico", json::object()).at("total_no_filtro"), 0);
}

TEST_F(StatusHistoryTest, RequestStatusFiltersSortsAndCaps)
{
    json entries = json::array({
        json{{"id", "a"}, {"source", "claude"}, {"status", "queued"}, {"updatedAt", "2026-01-01T10:00:00Z"}},
        json{{"id", "b"}, {"source", "chrome"}, {"status", "downloading"}, {"updatedAt", "2026-01-01T12:00:00Z"}, {"progress", 0.426}},
        json{{"id", "c"}, {"source", "claude"}, {"status", "completed"}, {"updatedAt", "2026-01-01T10:00:00Z"}, {"progress", 0.995},
             {"localPath", "/x.mp4"}, {"error", ""}, {"format", "MP4"}, {"title", "T"}},
        json{{"id", "d"}, {"source", "claude"}, {"status", "failed"}, {"error", "falhou"}},
        json{{"id", "e"}, {"source", "claude"}, {"updatedAt", 5}},
    });
    writeFile(folder.file("chrome-bridge-status.json"), entries.dump());

    // Ties keep file order; no updatedAt sorts last.
    const std::vector<std::string> claudeOnly{"a", "c", "d", "e"};
    const std::vector<std::string> everySource{"b", "a", "c", "d", "e"};
    const std::vector<std::pair<json, std::vector<std::string>>> sources{
        {json::object(), claudeOnly},
        {json{{"so_do_claude", false}}, everySource},
        {json{{"so_do_claude", 0}}, everySource},
        {json{{"so_do_claude", 0.0}}, everySource},
        {json{{"so_do_claude", -0.0}}, everySource},
        {json{{"so_do_claude", true}}, claudeOnly},
        {json{{"so_do_claude", 1}}, claudeOnly},
        {json{{"so_do_claude", 0.5}}, claudeOnly},
        {json{{"so_do_claude", "no"}, {"pedido", ""}}, claudeOnly},
        {json{{"so_do_claude", "false"}}, claudeOnly},
        {json{{"so_do_claude", nullptr}}, claudeOnly},
    };
    for (const auto &[arguments, expected] : sources)
        EXPECT_EQ(names(call("status_pedidos", arguments).at("pedidos"), "pedido"), expected) << arguments.dump();
    EXPECT_EQ(call("status_pedidos", json{{"pedido", "b"}}).at("pedidos").at(0),
              (json{{"pedido", "b"}, {"titulo", nullptr}, {"status", "downloading"}, {"progresso", "43%"},
                    {"formato", nullptr}, {"origem", "chrome"}, {"atualizado", "2026-01-01T12:00:00Z"}}))
        << "a pedido finds the extension's requests too";
    EXPECT_EQ(call("status_pedidos", json{{"pedido", "c"}}).at("pedidos").at(0),
              (json{{"pedido", "c"}, {"titulo", "T"}, {"status", "completed"}, {"progresso", "100%"}, {"formato", "MP4"},
                    {"origem", "claude"}, {"atualizado", "2026-01-01T10:00:00Z"}, {"arquivo", "/x.mp4"}}));
    EXPECT_EQ(call("status_pedidos", json{{"pedido", "d"}}).at("pedidos").at(0).at("erro"), "falhou");
    EXPECT_EQ(call("status_pedidos", json{{"pedido", "A"}}),
              (json{{"pedidos", json::array()},
                    {"aviso", "Pedido ainda não apareceu no app. Tente de novo em alguns segundos."}}));

    json many = json::array();
    for (int index = 0; index < 250; ++index)
        many.push_back(json{{"id", std::to_string(index)}, {"source", "claude"}, {"updatedAt", "2026"}});
    writeFile(folder.file("chrome-bridge-status.json"), many.dump());
    EXPECT_EQ(call("status_pedidos", json{{"limite", 1000}}).at("pedidos").size(), 200u);
}

TEST(ToolArgumentValues, LimitIsClampedBeforeAnyConversion)
{
    const std::vector<std::pair<json, int>> cases{
        {json::object(), 20},     {json{{"limite", 0}}, 1},     {json{{"limite", -5}}, 1},
        {json{{"limite", 1000}}, 200}, {json{{"limite", 7.9}}, 7}, {json{{"limite", "10"}}, 20},
        {json{{"limite", true}}, 1}, {json{{"limite", false}}, 1}, {json{{"limite", 1e300}}, 200},
        {json{{"limite", -1e300}}, 1}, {json{{"limite", 18446744073709551615ull}}, 200},
        {json{{"limite", -9223372036854775807LL}}, 1}, {json{{"limite", 1.9}}, 1}, {json{{"limite", 2}}, 2},
        {json{{"limite", nullptr}}, 20},
    };
    for (const auto &[arguments, expected] : cases)
        EXPECT_EQ(ToolArguments::clampLimit(arguments, 20), expected) << arguments.dump();
}

TEST(ToolArgumentValues, ProgressAndDatesStayInRange)
{
    const std::vector<std::pair<json, std::string>> progress{
        {json(), "0%"}, {json("0.5"), "0%"}, {json(0.426), "43%"}, {json(0.995), "100%"}, {json(0.005), "1%"},
        {json(1), "100%"}, {json(1e300), "100%"}, {json(-1e300), "0%"}, {json(-0.2), "0%"}};
    for (const auto &[value, expected] : progress)
        EXPECT_EQ(StatusItems::progressText(value), expected) << value.dump();

    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(StatusItems::formatHistoryDate(json(0)), "01/01/2001 00:00");
    EXPECT_EQ(StatusItems::formatHistoryDate(json(788918400.5)), "01/01/2026 00:00");
    EXPECT_EQ(StatusItems::formatHistoryDate(json(-978307200)), "01/01/1970 00:00");
    for (const json &value : {json(1e300), json(-1e300), json("0"), json(), json(true)})
        EXPECT_EQ(StatusItems::formatHistoryDate(value), std::nullopt) << value.dump();
    setenv("TZ", "America/Sao_Paulo", 1);
    tzset();
    EXPECT_EQ(StatusItems::formatHistoryDate(json(788918400)), "31/12/2025 21:00");
}

TEST_F(StatusHistoryTest, RevealShowsOnlyKnownOutputsThroughTheFileManager)
{
    const std::string real = LocalPaths::resolveSymlinks(folder.path());
    writeFile(folder.file("video.mp4"), "v");
    writeFile(folder.file("estranho.mp4"), "x");
    ASSERT_EQ(mkdir(folder.file("pasta").c_str(), 0700), 0);
    ASSERT_EQ(symlink(folder.file("video.mp4").c_str(), folder.file("atalho.mp4").c_str()), 0);
    const std::string home = folder.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    writeFile(home + "/casa.mp3", "c");
    setenv("HOME", home.c_str(), 1);
    writeFile(folder.file("chrome-bridge-status.json"), json::array({json{{"localPath", folder.file("video.mp4")}}}).dump());
    writeFile(folder.file("history.json"),
              json::array({json{{"localPath", folder.file("pasta")}}, json{{"localPath", "~/casa.mp3"}}, json{{"localPath", ""}}}).dump());

    const std::vector<std::pair<std::string, std::string>> shown{
        {folder.file("video.mp4"), real + "/video.mp4"},
        {" " + folder.file("atalho.mp4") + "\t", real + "/video.mp4"},
        {folder.file("pasta"), real + "/pasta"},
        {"~/casa.mp3", LocalPaths::resolveSymlinks(home) + "/casa.mp3"},
    };
    for (const auto &[path, revealed] : shown) {
        recorder->commands.clear();
        EXPECT_EQ(call("mostrar_no_finder", json{{"caminho", path}}), (json{{"mostrado", revealed}})) << path;
        ASSERT_EQ(recorder->commands.size(), 1u);
        EXPECT_EQ(recorder->commands[0], FileManagerReveal::showItemsCommand(revealed));
    }

    recorder->commands.clear();
    const std::vector<std::pair<json, std::string>> refused{
        {json::object(), "Informe o caminho do arquivo."},
        {json{{"caminho", " \t"}}, "Informe o caminho do arquivo."},
        {json{{"caminho", folder.file("nada.mp4")}}, "Arquivo não encontrado."},
        {json{{"caminho", folder.file("estranho.mp4")}}, "Este arquivo não está no histórico do Kovi Radurevava."},
    };
    for (const auto &[arguments, message] : refused) {
        const json result = server.toolResult("mostrar_no_finder", arguments);
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(resultText(result), message);
    }
    EXPECT_TRUE(recorder->commands.empty());
}

TEST_F(StatusHistoryTest, RevealFallsBackToTheFolderAndNeverOpensTheFile)
{
    const std::string real = LocalPaths::resolveSymlinks(folder.path());
    writeFile(folder.file("a, 'b'.mp4"), "v");
    writeFile(folder.file("history.json"), json::array({json{{"localPath", folder.file("a, 'b'.mp4")}}}).dump());
    recorder->commandStatus = 1;
    const json failed = server.toolResult("mostrar_no_finder", json{{"caminho", folder.file("a, 'b'.mp4")}});
    EXPECT_EQ(resultText(failed), "Não foi possível mostrar no gerenciador de arquivos.");
    ASSERT_EQ(recorder->commands.size(), 2u);
    const auto &showItems = recorder->commands[0];
    EXPECT_EQ(showItems[0], "gdbus");
    EXPECT_EQ(showItems.at(showItems.size() - 2), "['" + FileManagerReveal::fileUri(real + "/a, 'b'.mp4") + "']");
    EXPECT_EQ(FileManagerReveal::fileUri("/x/a, 'b'.mp4"), "file:///x/a%2C%20%27b%27.mp4");
    EXPECT_EQ(recorder->commands[1], (std::vector<std::string>{"xdg-open", FileManagerReveal::fileUri(real)}));
}
