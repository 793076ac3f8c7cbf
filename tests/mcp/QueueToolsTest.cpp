#include "LocalPaths.h"
#include "McpTestSupport.h"
#include "support/UploadPathCases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using nlohmann::json;
using namespace McpTest;

namespace {

class QueueToolsTest : public ::testing::Test
{
protected:
    TempFolder folder;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    KoviMCPServer server = makeServer(folder.path(), recorder);
    FakeControlServer application{folder.file("control.sock"), R"({"ok":true,"result":{"pedido":"pausado"}})"};

    std::vector<json> sentRequests() const
    {
        std::vector<json> requests;
        for (const auto &line : application.requests())
            requests.push_back(json::parse(line));
        return requests;
    }
};

} // namespace

TEST_F(QueueToolsTest, IdToolsSendTheirCommandWithTheTrimmedId)
{
    const std::vector<std::tuple<std::string, std::string, json, std::string>> cases{
        {"pausar_transferencia", "pause", "  A1 ", "A1"},
        {"retomar_transferencia", "resume", "\t\u00a0B2\u2003", "B2"},
        {"cancelar_transferencia", "cancel", "C3", "C3"},
        {"status_envio", "status", "\n", "\n"},
    };
    for (const auto &[tool, command, id, sent] : cases) {
        const json result = server.toolResult(tool, json{{"id", id}});
        EXPECT_FALSE(isError(result)) << tool << ": " << resultText(result);
        EXPECT_EQ(resultJson(result), json::parse(R"({"pedido":"pausado"})"));
        EXPECT_EQ(sentRequests().back(), (json{{"command", command}, {"id", sent}})) << tool;
    }
}

TEST_F(QueueToolsTest, MissingIdIsRefusedBeforeAnythingIsSent)
{
    for (const json &arguments : {json::object(), json{{"id", 42}}, json{{"id", " \t\u3000"}}, json{{"id", nullptr}}}) {
        const json result = server.toolResult("pausar_transferencia", arguments);
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(resultText(result), "Informe o id da transferência (veja em listar_fila).") << arguments.dump();
    }
    EXPECT_TRUE(application.requests().empty());
}

TEST_F(QueueToolsTest, UploadSendsAbsoluteResolvedPathsAndOptionalMembers)
{
    writeFile(folder.file("a.txt"), "a");
    ASSERT_EQ(mkdir(folder.file("pasta").c_str(), 0700), 0);
    ASSERT_EQ(symlink(folder.file("a.txt").c_str(), folder.file("link.txt").c_str()), 0);
    const std::string home = folder.path() + "/home";
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    writeFile(home + "/h.txt", "h");
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);

    const json result = server.toolResult(
        "enviar_ao_drive", json{{"caminhos", json::array({"~/h.txt", 7, "pasta", folder.file("link.txt"), "a.txt"})},
                                {"pasta_drive_id", " F1 "}, {"conta", ""}});
    ASSERT_FALSE(isError(result)) << resultText(result);
    const std::string real = LocalPaths::resolveSymlinks(folder.path());
    EXPECT_EQ(sentRequests().back(),
              (json{{"command", "upload"},
                    {"paths", json::array({LocalPaths::resolveSymlinks(home) + "/h.txt", real + "/pasta", real + "/a.txt", real + "/a.txt"})},
                    {"folderId", " F1 "}}));

    ASSERT_FALSE(isError(server.toolResult("enviar_ao_drive", json{{"caminhos", json::array({"a.txt"})}, {"conta", "x@y.z"}})));
    EXPECT_EQ(sentRequests().back(),
              (json{{"command", "upload"}, {"paths", json::array({real + "/a.txt"})}, {"account", "x@y.z"}}));
}

TEST_F(QueueToolsTest, UploadStopsAtTheFirstMissingPath)
{
    writeFile(folder.file("a.txt"), "a");
    const json missing = server.toolResult(
        "enviar_ao_drive", json{{"caminhos", json::array({folder.file("a.txt"), folder.file("nada.txt")})}});
    EXPECT_TRUE(isError(missing));
    EXPECT_EQ(resultText(missing), "Não encontrei: " + folder.file("nada.txt"));

    // A text is not a list of one (and the protocol refuses it before it gets here).
    for (const json &arguments : {json::object(), json{{"caminhos", json::array({1, true})}}, json{{"caminhos", 3}},
                                  json{{"caminhos", json::array()}}, json{{"caminhos", folder.file("a.txt")}}})
        EXPECT_EQ(resultText(server.toolResult("enviar_ao_drive", arguments)), "Informe os arquivos ou pastas a enviar.");

    // The empty text names no file: it is not the current folder.
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    for (const json &paths : {json::array({""}), json::array({"", folder.file("a.txt")}), json::array({folder.file("a.txt"), ""})}) {
        const json result = server.toolResult("enviar_ao_drive", json{{"caminhos", paths}});
        EXPECT_TRUE(isError(result));
        EXPECT_EQ(resultText(result), "Não encontrei: ") << paths.dump();
    }
    EXPECT_TRUE(application.requests().empty());
}

TEST_F(QueueToolsTest, UploadSendsOnlyRegularFilesAndFolders)
{
    writeFile(folder.file("a.txt"), "a");
    ASSERT_EQ(symlink("/dev/zero", folder.file("zero-link").c_str()), 0);
    ASSERT_EQ(mkfifo(folder.file("fifo").c_str(), 0600), 0);
    const std::string environ = "/proc/" + std::to_string(getpid()) + "/environ";
    const std::string onlyFilesAndFolders = ": só arquivos comuns e pastas vão ao Drive, e este caminho é ";
    const std::string systemItem = ": é um item do sistema (como /proc ou /sys), não um arquivo seu.";

    // The refusal names the path as asked and, behind a link, what it leads to.
    auto named = [](const std::string &path) {
        const std::string resolved = LocalPaths::resolveSymlinks(path);
        return "Não envio " + (resolved == path ? path : path + " (que leva a " + resolved + ")");
    };

    const std::vector<std::pair<json, std::string>> refused{
        {"/dev/zero", "Não envio /dev/zero" + onlyFilesAndFolders + "um dispositivo."},
        {folder.file("zero-link"), named(folder.file("zero-link")) + onlyFilesAndFolders + "um dispositivo."},
        {folder.file("fifo"), named(folder.file("fifo")) + onlyFilesAndFolders + "um pipe (FIFO)."},
        {folder.file("control.sock"), named(folder.file("control.sock")) + onlyFilesAndFolders + "um soquete."},
        {environ, "Não envio " + environ + systemItem},
        {"/proc/self/environ", "Não envio /proc/self/environ (que leva a " + environ + ")" + systemItem},
        {"/proc", "Não envio /proc" + systemItem},
        // A refused path anywhere in the list stops the whole request.
        {json::array({folder.file("a.txt"), "/dev/zero"}), "Não envio /dev/zero" + onlyFilesAndFolders + "um dispositivo."},
    };
    for (const auto &[paths, message] : refused) {
        const json result = server.toolResult("enviar_ao_drive", json{{"caminhos", paths.is_array() ? paths : json::array({paths})}});
        EXPECT_TRUE(isError(result)) << paths.dump();
        EXPECT_EQ(resultText(result), message) << paths.dump();
    }
    EXPECT_TRUE(application.requests().empty()) << "nothing is sent for a refused path";
}

TEST_F(QueueToolsTest, UploadRefusesWhatTheApplicationRefusesAndJudgesTheHomeByItsRealPlace)
{
    // The table the application's tests run too, against a home reached through a link.
    const kovi::test::UploadPathFixture paths(folder.path());
    const char *before = std::getenv("HOME");
    const std::string previousHome = before ? before : "";
    setenv("HOME", paths.home().c_str(), 1);
    for (const kovi::test::UploadPathCase &c : kovi::test::uploadPathCases) {
        const std::string path = paths.path(c.path);
        SCOPED_TRACE(path);
        const std::size_t sentBefore = application.requests().size();
        const json result = server.toolResult("enviar_ao_drive", json{{"caminhos", json::array({path})}});
        if (c.reason) {
            EXPECT_TRUE(isError(result));
            EXPECT_EQ(resultText(result).rfind("Não envio " + path, 0), 0u) << resultText(result);
            EXPECT_NE(resultText(result).find(c.reason), std::string::npos) << resultText(result);
            EXPECT_EQ(application.requests().size(), sentBefore) << "nothing is sent";
        } else {
            EXPECT_FALSE(isError(result)) << resultText(result);
            ASSERT_EQ(application.requests().size(), sentBefore + 1);
            EXPECT_EQ(sentRequests().back().at("paths"), json::array({LocalPaths::resolveSymlinks(path)}));
        }
    }
    setenv("HOME", previousHome.c_str(), 1);
}

TEST(QueueToolsPeer, LargeRequestToAPeerThatNeverReadsTimesOut)
{
    TempFolder folder;
    auto server = makeServer(folder.path(), std::make_shared<Recorder>());
    server.controlReplyTimeout = std::chrono::milliseconds(100);
    FakeControlServer application(folder.file("control.sock"), "", FakeControlServer::Behaviour::neverRead);
    const std::string file = folder.file(std::string(200, 'n'));
    writeFile(file, "x");
    // Far more than a socket buffer holds.
    json paths = json::array();
    for (int index = 0; index < 20000; ++index)
        paths.push_back(file);
    const json blocked = server.toolResult("enviar_ao_drive", json{{"caminhos", paths}});
    EXPECT_TRUE(isError(blocked));
    EXPECT_EQ(resultText(blocked), "Não deu para falar com o Kovi Radurevava.");
}

TEST_F(QueueToolsTest, UploadRefusesAPathWhoseNameIsNotUtf8)
{
    const std::string odd = folder.file("n\xff.bin");
    writeFile(odd, "x");
    ASSERT_EQ(symlink(odd.c_str(), folder.file("ok.bin").c_str()), 0);
    const json result = server.toolResult("enviar_ao_drive", json{{"caminhos", json::array({folder.file("ok.bin")})}});
    EXPECT_TRUE(isError(result));
    EXPECT_EQ(resultText(result).rfind("O nome deste caminho não é texto UTF-8 válido", 0), 0u);
    EXPECT_TRUE(application.requests().empty()) << "an altered name would upload some other file";
}
