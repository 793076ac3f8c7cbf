/*
 * Feeds lines of text to the server and checks the JSON-RPC replies, first in process and then by
 * running the built executable over pipes. A line passes in turn through parsing, the check that
 * it is a request, the method, and the types of a tool's arguments, and the stage that stops it
 * decides the error code. A request gets one reply line and a notification gets none. Since a
 * refused message must have no effect, the tests also look at the commands and launches the
 * recorder collected. The setup tests at the end check how folders and the application's path
 * follow from the environment.
 */
#include "McpTestSupport.h"
#include "support/AppSupportFolderCases.h"
#include "support/BuiltPrograms.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using nlohmann::json;
using namespace McpTest;

namespace {

// Gives no value when the server stays silent, so callers can tell silence from an error. A reply
// that is not JSON makes json::parse throw and fails the test.
std::optional<json> replyTo(KoviMCPServer &server, const std::string &line)
{
    const auto reply = server.handleLine(line);
    if (!reply)
        return std::nullopt;
    EXPECT_EQ(reply->find('\n'), std::string::npos) << "a reply is one line";
    return json::parse(*reply);
}

// The status stays -1 for a program that did not exit by itself, for instance one ended by a
// signal.
struct Finished
{
    std::string output;
    int status = -1;
};

// Runs the real executable with the given arguments, input and extra environment.
Finished runExecutable(const std::vector<std::string> &arguments, const std::string &input,
                       const std::vector<std::string> &environment = {})
{
    const std::string program = kovi::test::builtProgram("kovi-mcp");
    // The program may end without reading its input (--version).
    signal(SIGPIPE, SIG_IGN);
    // Close-on-exec keeps the original pipe ends out of the child. Otherwise it would hold the
    // writing end of its own input and never see that input end. The copies made on descriptors 0
    // and 1 do not inherit the flag.
    int toChild[2];
    int fromChild[2];
    EXPECT_EQ(pipe2(toChild, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(fromChild, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);

    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers are taken only once the vector of texts is complete, because adding to it can
    // move the strings. The list ends in a null pointer, as exec requires.
    for (auto &text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    // The test's own entries come before the inherited ones, so a lookup that stops at the first
    // match finds the test's value for a name such as HOME.
    std::vector<std::string> environmentText = environment;
    for (char **entry = environ; *entry; ++entry)
        environmentText.emplace_back(*entry);
    std::vector<char *> envp;
    for (auto &text : environmentText)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. If this process kept the writing end of the output
    // pipe, the read loop below would never reach the end of the stream.
    close(toChild[0]);
    close(fromChild[1]);
    // The whole input is written before any output is read, so input and output must be small
    // enough for the pipes to hold them.
    EXPECT_EQ(write(toChild[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Closing this end is what tells the server its input is over, and so lets it finish.
    close(toChild[1]);
    Finished finished;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = read(fromChild[0], buffer, sizeof(buffer))) > 0)
        finished.output.append(buffer, static_cast<size_t>(got));
    close(fromChild[0]);
    int status = 0;
    waitpid(child, &status, 0);
    finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return finished;
}

// Splits at line feeds and keeps a last piece that has none: "a\nb" gives a and b, "a\n" gives
// only a, and a blank line in the middle stays as an empty text, so stray blank output would be
// counted.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// The same arrangement as for the link tests: the server is made from the folder and the recorder,
// so it is declared last.
class JsonRpcTest : public ::testing::Test
{
protected:
    TempFolder folder;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    KoviMCPServer server = makeServer(folder.path(), recorder);
};

} // namespace

TEST_F(JsonRpcTest, LinesThatAreNotJsonGetParseErrorWithNullId)
{
    using namespace std::string_literals;
    const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string ping2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    const std::string notification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    // The s suffix keeps the NUL, which a plain literal would lose when appended. A notification
    // followed by NUL and a ping still gets the error, because the line is judged as a whole
    // before anyone asks whether it wants a reply. The numbers at the end are malformed, unlike
    // 1e400, which is valid and accepted further down.
    const std::vector<std::string> lines{
        R"({"id":1,"method":)", "{\"id\":1,\"method\":\"ping\"", "nul",
        "{\"id\":\"\xff\",\"method\":\"ping\"}", "\x01",
        // Exactly one JSON value per line: nothing may follow it, a NUL byte included.
        ping1 + "\0"s + ping2, notification + "\0"s + ping2, ping1 + "\0"s, "\0"s + ping1, ping1 + " x", ping1 + ping2,
        R"({"jsonrpc":"2.0","id":"a\u0000b","method":"ping"})" + "\0"s,
        // Text that only looks like a number is not clamped into one.
        R"({"jsonrpc":"2.0","id":1e400e5,"method":"ping"})", R"({"id":1,"method":"ping","params":{"x":1e400-7}})",
        R"({"id":1,"method":"ping","params":{"x":01e400}})", R"({"id":1,"method":"ping","params":{"x":1e400.5}})",
        R"({"id":1,"method":"ping","params":{"x":-}})", R"({"id":1,"method":"ping","params":{"x":1.e400}})"};
    for (const std::string &line : lines) {
        const auto reply = replyTo(server, line);
        // PrintToString makes NUL and other control bytes visible in the failure text.
        ASSERT_TRUE(reply) << testing::PrintToString(line);
        EXPECT_EQ(*reply, json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"JSON inválido"}})"))
            << testing::PrintToString(line);
    }
}

TEST_F(JsonRpcTest, DeeplyNestedMessagesAreRefusedWithoutExhaustingTheStack)
{
    // 200000 levels would exhaust the stack of a recursive reader. The same depth is tried as bare
    // arrays, as objects in params and as arrays inside a tool's arguments, so the limit has to
    // hold wherever the nesting sits.
    const size_t depth = 200000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    std::string parameters;
    for (size_t level = 0; level < depth; ++level)
        parameters += "{\"a\":";
    parameters += "1" + std::string(depth, '}');
    for (const std::string &line : {nested, R"({"id":1,"method":"ping","params":)" + parameters + "}",
                                    R"({"id":1,"method":"tools/call","params":{"name":"historico","arguments":{"x":)" + nested + "}}}"}) {
        const auto reply = replyTo(server, line);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->at("error").at("code"), -32700);
    }
    // Brackets inside texts are not nesting, and 100 levels are fine.
    const auto ordinary = replyTo(server, R"({"id":2,"method":"ping","params":{"t":")" + std::string(2000, '[') + R"("}})");
    EXPECT_EQ(ordinary->at("id"), 2);
    const auto hundred = replyTo(server, R"({"id":3,"method":"ping","params":{"x":)" + std::string(100, '[') + std::string(100, ']') + "}}");
    EXPECT_EQ(hundred->at("id"), 3);
}

TEST_F(JsonRpcTest, BlankLinesAndNotificationsGetNoReply)
{
    // A null id counts as no id, so that ping is a notification too. The download call at the end
    // would also be faulty as a request, yet silence wins: no error is sent and nothing is run.
    for (const std::string line : {"", "   ", "\t\r", R"({"jsonrpc":"2.0","method":"ping"})",
                                   R"({"jsonrpc":"2.0","method":"ping","id":null})",
                                   R"({"method":"notifications/initialized"})",
                                   R"({"method":"tools/call","params":{"name":"baixar_link"}})"})
        EXPECT_FALSE(server.handleLine(line)) << line;
    EXPECT_TRUE(recorder->commands.empty()) << "a notification has no effect";
}

// Valid JSON that is no request: a batch (the protocol revisions this server
// speaks, up to 2025-06-18, send none), a value that is no object, and an id that
// is neither a text nor an integer. One Invalid Request error, with id null, and
// nothing runs.
TEST_F(JsonRpcTest, ValidJsonThatIsNoRequestGetsInvalidRequestWithNullId)
{
    const std::string ping1 = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    const std::string ping2 = R"({"jsonrpc":"2.0","id":2,"method":"ping"})";
    const std::string batch = "Pedido inválido: envie um pedido por mensagem, não uma lista (lote) de pedidos.";
    const std::string notObject = "Pedido inválido: a mensagem deve ser um objeto JSON.";
    const std::string badId = "Pedido inválido: o id deve ser um texto ou um número inteiro.";
    // Even an empty list, or a list with one good request, is a batch. The id is checked before
    // the method and the params: the last row is a complete download call that stops at its id.
    // The fractions -3.5 and 0.001 are refused, while 2.0 is accepted in the next test because its
    // value is whole.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"[]", batch},
        {"[" + ping1 + "]", batch},
        {" [" + ping1 + "," + ping2 + "] ", batch},
        {R"([{"id":3,"method":"tools/call","params":{"name":"listar_fila"}}])", batch},
        {"42", notObject},
        {R"("text")", notObject},
        {"true", notObject},
        {"null", notObject},
        {R"({"id":{"k":"v"},"method":"ping"})", badId},
        {R"({"id":[1,2],"method":"ping"})", badId},
        {R"({"id":true,"method":"ping"})", badId},
        {R"({"id":false,"method":"ping"})", badId},
        {R"({"id":-3.5,"method":"ping"})", badId},
        {R"({"id":0.001,"method":"ping"})", badId},
        {R"({"id":{},"method":"tools/call","params":{"name":"baixar_link","arguments":{"url":"https://youtu.be/x"}}})",
         badId},
    };
    for (const auto &[line, message] : cases) {
        const auto reply = replyTo(server, line);
        ASSERT_TRUE(reply) << line;
        // The id is null even where the message had one, since an id of a wrong type cannot be
        // echoed.
        EXPECT_EQ(*reply, (json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32600}, {"message", message}}}}))
            << line;
    }
    EXPECT_TRUE(recorder->commands.empty());
    EXPECT_TRUE(recorder->launches.empty()) << "nothing of a refused request runs";
}

TEST_F(JsonRpcTest, IdComesBackWithItsOwnType)
{
    // 18446744073709551615 is the largest unsigned 64-bit integer and must not wrap or lose
    // digits. 1e-400 is too small for a double and reads as zero, a whole number, so it passes as
    // an id. The escaped NUL inside a text is legal, unlike a raw NUL in the line.
    for (const std::string id : {"7", R"("a")", "-3", "2.0", "18446744073709551615", R"("a\u0000b")", "1e-400"}) {
        const auto reply = replyTo(server, R"({"method":"ping","id":)" + id + "}");
        ASSERT_TRUE(reply) << id;
        EXPECT_EQ(reply->at("id"), json::parse(id));
        EXPECT_EQ(reply->at("result"), json::object());
        EXPECT_EQ(reply->at("jsonrpc"), "2.0");
    }
}

TEST_F(JsonRpcTest, NumbersTooLargeForADoubleAreClampedNotRefused)
{
    writeFile(folder.file("history.json"), R"([{"name":"a"},{"name":"b"},{"name":"c"}])");
    // The bare 1e400 is a number and is clamped, while the quoted one stays a search text. None of
    // the names a, b and c contains it, so the filter finds 0 entries.
    const auto reply = replyTo(server, R"({"id":5,"method":"tools/call","params":{"name":"historico","arguments":{"limite":1e400,"busca":"1e400"}}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("id"), 5) << "the request is answered under its own id";
    EXPECT_EQ(resultJson(reply->at("result")).at("total_no_filtro"), 0);
    const auto negative = replyTo(server, R"({"id":6,"method":"tools/call","params":{"name":"historico","arguments":{"limite":-1e999}}})");
    ASSERT_TRUE(negative);
    // A limit far below zero is raised to 1, so one of the three entries comes back.
    EXPECT_EQ(resultJson(negative->at("result")).at("itens").size(), 1u);
    // Other spellings of the same overflow: a capital E with a plus sign, a negative fraction, and
    // a decimal point before the exponent.
    for (const std::string number : {"1E+400", "-0.5e999", "1.5e+400"}) {
        const auto spelled = replyTo(server, R"({"id":8,"method":"ping","params":{"x":)" + number + "}}");
        ASSERT_TRUE(spelled) << number;
        EXPECT_EQ(spelled->at("id"), 8) << number;
    }
    // A 1 followed by 400 zeros has neither point nor exponent, so it overflows as an integer and
    // takes another form than 1e400. As a limit it is above the number of entries and all three
    // are returned.
    const auto hugeInteger = replyTo(server, "{\"id\":7,\"method\":\"tools/call\",\"params\":{\"name\":\"historico\",\"arguments\":{\"limite\":1"
                                                 + std::string(400, '0') + "}}}");
    ASSERT_TRUE(hugeInteger);
    EXPECT_EQ(resultJson(hugeInteger->at("result")).at("itens").size(), 3u);
}

TEST_F(JsonRpcTest, UnknownOrMissingMethodIsRefused)
{
    // A method that is missing or is no text is treated as an empty name, so the message ends
    // after the colon. These are still requests with a valid id, hence -32601 and not the -32600
    // of a malformed one. Names are compared with their case, so "Ping" is unknown.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"jsonrpc":"2.0","id":1,"method":"resources/list"})", "Método não suportado: resources/list"},
        {R"({"id":1})", "Método não suportado: "},
        {R"({"id":1,"method":42})", "Método não suportado: "},
        {R"({"id":1,"method":"Ping"})", "Método não suportado: Ping"}};
    for (const auto &[line, message] : cases) {
        const auto reply = replyTo(server, line);
        ASSERT_TRUE(reply) << line;
        EXPECT_EQ(reply->at("error"), (json{{"code", -32601}, {"message", message}})) << line;
        EXPECT_FALSE(reply->contains("result"));
    }
}

TEST_F(JsonRpcTest, InitializeAnswersOnlyProtocolVersionsItImplements)
{
    // A version the server knows is echoed. A later one, an empty text, a number, no version at
    // all, or params that are no object are answered with 2025-06-18, the newest it speaks, and
    // not with an error.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
        {R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
        {R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
        {R"({"protocolVersion":"2025-11-25"})", "2025-06-18"},
        {R"({"protocolVersion":""})", "2025-06-18"},
        {R"({"protocolVersion":20250618})", "2025-06-18"},
        {R"({})", "2025-06-18"},
        {R"("not an object")", "2025-06-18"}};
    for (const auto &[params, version] : cases) {
        const auto reply = replyTo(server, R"({"id":1,"method":"initialize","params":)" + params + "}");
        ASSERT_TRUE(reply) << params;
        const json &result = reply->at("result");
        EXPECT_EQ(result.at("protocolVersion"), version) << params;
        EXPECT_EQ(result.at("capabilities"), json::parse(R"({"tools":{"listChanged":false}})"));
        EXPECT_EQ(result.at("serverInfo"), json::parse(R"({"name":"kovi-downloader","version":"2.0.0"})"));
        // The three members checked above and one more; a field added to the answer has to be
        // counted here.
        EXPECT_EQ(result.size(), 4u);
    }
    // No params at all and a second initialize are answered the same way.
    EXPECT_EQ(replyTo(server, R"({"id":2,"method":"initialize"})")->at("result").at("protocolVersion"), "2025-06-18");
}

// A tool call whose name is no text, whose arguments are no object, or whose
// arguments are not of the types the tool's schema names (a text where a list is
// asked, a number where a text is, ...) is refused as Invalid Params, under its own
// id, before the tool runs. An argument the schema does not name is ignored, and
// null stands for an argument left out.
TEST_F(JsonRpcTest, ToolCallsWhoseParamsAreOfTheWrongTypeGetInvalidParams)
{
    const std::string name = "Parâmetros inválidos: o nome da ferramenta (name) deve ser um texto.";
    const std::string arguments = "Parâmetros inválidos: os argumentos (arguments) devem ser um objeto.";
    const auto argument = [](const std::string &key, const std::string &type) {
        return "Parâmetros inválidos: o argumento " + key + " deve ser " + type + ".";
    };
    // The name is judged before the arguments, so a call with arguments but no name complains
    // about the name. A list fails through a single wrong item, as in ["a.txt",7]. There is no
    // conversion between types: 0 is not false, true is not a number and 2.5 is not rounded.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"name":42})", name},
        {R"({"name":["baixar_link"]})", name},
        {R"({"name":null})", name},
        {R"({})", name},
        {R"({"arguments":{"url":"https://youtu.be/x"}})", name},
        {R"({"name":"historico","arguments":"limite=5"})", arguments},
        {R"({"name":"historico","arguments":[1]})", arguments},
        {R"({"name":"enviar_ao_drive","arguments":{"caminhos":"a.txt"}})", argument("caminhos", "uma lista de textos")},
        {R"({"name":"enviar_ao_drive","arguments":{"caminhos":["a.txt",7]}})", argument("caminhos", "uma lista de textos")},
        {R"({"name":"enviar_ao_drive","arguments":{"caminhos":3}})", argument("caminhos", "uma lista de textos")},
        {R"({"name":"enviar_ao_drive","arguments":{"caminhos":["a.txt"],"conta":7}})", argument("conta", "um texto")},
        {R"({"name":"enviar_ao_drive","arguments":{"caminhos":["a.txt"],"pasta_drive_id":["F1"]}})",
         argument("pasta_drive_id", "um texto")},
        {R"({"name":"baixar_link","arguments":{"url":42}})", argument("url", "um texto")},
        {R"({"name":"baixar_link","arguments":{"url":"https://youtu.be/x","formato":3}})", argument("formato", "um texto")},
        {R"({"name":"baixar_link","arguments":{"url":"https://youtu.be/x","qualidade":false}})",
         argument("qualidade", "um texto")},
        {R"({"name":"status_pedidos","arguments":{"so_do_claude":"sim"}})", argument("so_do_claude", "verdadeiro ou falso")},
        {R"({"name":"status_pedidos","arguments":{"so_do_claude":0}})", argument("so_do_claude", "verdadeiro ou falso")},
        {R"({"name":"status_pedidos","arguments":{"limite":"muitos"}})", argument("limite", "um número inteiro")},
        {R"({"name":"status_pedidos","arguments":{"pedido":1}})", argument("pedido", "um texto")},
        {R"({"name":"historico","arguments":{"limite":2.5}})", argument("limite", "um número inteiro")},
        {R"({"name":"historico","arguments":{"limite":true}})", argument("limite", "um número inteiro")},
        {R"({"name":"historico","arguments":{"busca":["x"]}})", argument("busca", "um texto")},
        {R"({"name":"historico","arguments":{"status":7}})", argument("status", "um texto")},
        {R"({"name":"historico","arguments":{"tipo":{}}})", argument("tipo", "um texto")},
        {R"({"name":"mostrar_no_finder","arguments":{"caminho":{"a":1}}})", argument("caminho", "um texto")},
        {R"({"name":"pausar_transferencia","arguments":{"id":5}})", argument("id", "um texto")},
        {R"({"name":"status_envio","arguments":{"id":["T1"]}})", argument("id", "um texto")},
    };
    // A new id for each case, so an answer carrying the id of an earlier request would show.
    int id = 0;
    for (const auto &[params, message] : cases) {
        const auto reply = replyTo(server, R"({"id":)" + std::to_string(++id) + R"(,"method":"tools/call","params":)" + params + "}");
        ASSERT_TRUE(reply) << params;
        EXPECT_EQ(*reply, (json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", -32602}, {"message", message}}}}))
            << params;
    }
    // Missing params behave like an empty object: the first thing found lacking is the name.
    const auto noParams = replyTo(server, R"({"id":"sem","method":"tools/call"})");
    ASSERT_TRUE(noParams);
    EXPECT_EQ(noParams->at("error"), (json{{"code", -32602}, {"message", name}}));
    EXPECT_EQ(noParams->at("id"), "sem");
    EXPECT_TRUE(recorder->commands.empty());
    EXPECT_TRUE(recorder->launches.empty()) << "no refused call runs its tool";

    // The types a schema names pass: an integer written with a point, null for an
    // argument left out, arguments the schema does not name, no arguments at all.
    writeFile(folder.file("history.json"), R"([{"name":"a"},{"name":"b"},{"name":"c"}])");
    for (const std::string accepted : {R"({"name":"historico","arguments":{"limite":2.0,"status":null,"extra":[1]}})",
                                       R"({"name":"historico","arguments":null})", R"({"name":"historico"})"}) {
        const auto reply = replyTo(server, R"({"id":90,"method":"tools/call","params":)" + accepted + "}");
        ASSERT_TRUE(reply) << accepted;
        ASSERT_TRUE(reply->contains("result")) << reply->dump();
        EXPECT_FALSE(isError(reply->at("result"))) << reply->dump();
    }
    // A text that names no tool is still the tool error that names it.
    const auto unknown = replyTo(server, R"({"id":91,"method":"tools/call","params":{"name":""}})");
    // An empty name has the right type, so it passes the params check and fails later. The failure
    // is then a normal result with isError set, not a JSON-RPC error.
    EXPECT_EQ(unknown->at("result"),
              json::parse(R"({"content":[{"type":"text","text":"Ferramenta desconhecida: "}],"isError":true})"));
}

TEST_F(JsonRpcTest, ResultWithFileNameThatIsNotUtf8StillGetsOneReplyLine)
{
    // A downloaded file whose name is not UTF-8, reached through a link the history names.
    const std::string odd = folder.file("v\xff\xfe.mp4");
    writeFile(odd, "x");
    // JSON text cannot carry the bytes ff and fe, so neither the history nor the request could
    // name the file directly. Both name the link, and the odd name turns up only when the link is
    // resolved.
    ASSERT_EQ(symlink(odd.c_str(), folder.file("link.mp4").c_str()), 0);
    writeFile(folder.file("history.json"),
              json::array({json{{"name", "v"}, {"localPath", folder.file("link.mp4")}}}).dump());

    const auto reply = replyTo(server, R"({"id":9,"method":"tools/call","params":{"name":"mostrar_no_finder","arguments":{"caminho":")"
                                           + folder.file("link.mp4") + R"("}}})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->at("id"), 9);
    const json shown = resultJson(reply->at("result"));
    // Each of the two invalid bytes is replaced by U+FFFD, written ef bf bd in UTF-8; left as they
    // were, they could not be put in a JSON reply.
    EXPECT_EQ(shown.at("mostrado"), folder.path() + "/v\xef\xbf\xbd\xef\xbf\xbd.mp4");
}

TEST(KoviMcpExecutable, VersionIsAnExactWholeArgument)
{
    EXPECT_EQ(runExecutable({"--version"}, "").output, "kovi-downloader 2.0.0\n");
    EXPECT_EQ(runExecutable({"x", "--version"}, "{\"id\":1,\"method\":\"ping\"}\n").output,
              "kovi-downloader 2.0.0\n")
        << "the version wins anywhere and stdin is not read";
    // Near misses are ignored and the program starts as a server: it answers the ping and exits
    // with 0 at the end of its input. The reply can be compared as text because the JSON library
    // writes object keys in sorted order.
    for (const std::string argument : {"--VERSION", "--version=1", "-version"}) {
        const auto run = runExecutable({argument}, "{\"id\":1,\"method\":\"ping\"}\n");
        EXPECT_EQ(run.output, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n") << argument;
        EXPECT_EQ(run.status, 0);
    }
}

TEST(KoviMcpExecutable, WritesOnlyJsonRpcLinesAndEndsWithItsInput)
{
    TempFolder data;
    // Seven lines go in and five replies come out. The blank line and the notification are silent,
    // garbage and the line with the NUL give a null id, and the ping ending in a carriage return
    // is read normally.
    const std::string input = std::string("{\"id\":1,\"method\":\"ping\"}\r\n") + "\n"
        + "{\"method\":\"notifications/initialized\"}\n" + "garbage\n"
        + "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"historico\",\"arguments\":{\"limite\":1e300}}}\n"
        + "{\"id\":4,\"method\":\"ping\"}" + std::string(1, '\0') + "{\"id\":5,\"method\":\"ping\"}\n"
        + "{\"id\":3,\"method\":\"tools/list\"}"; // the last line has no line feed
    // Both folders point at the empty temporary one, so the run does not depend on the data or
    // settings of whoever runs the tests.
    const auto run = runExecutable({}, input,
                                   {"KOVI_APP_SUPPORT=" + data.path(), "XDG_CONFIG_HOME=" + data.path()});
    EXPECT_EQ(run.status, 0);
    const auto lines = linesOf(run.output);
    ASSERT_EQ(lines.size(), 5u) << run.output;
    std::vector<json> ids;
    for (const auto &line : lines) {
        // With exceptions turned off, a bad line gives a discarded value, so the test can fail
        // with that line in its message.
        const auto reply = json::parse(line, nullptr, false);
        ASSERT_FALSE(reply.is_discarded()) << line;
        ids.push_back(reply.at("id"));
    }
    EXPECT_EQ(ids, (std::vector<json>{1, nullptr, 2, nullptr, 3})) << "a line holding a NUL byte is one invalid line";
    // The number of tools offered; it changes whenever a tool is added or removed.
    EXPECT_EQ(json::parse(lines[4]).at("result").at("tools").size(), 10u);
}

TEST(KoviMcpServerSetup, EnvironmentDecidesFoldersAndApplication)
{
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/";
    // HOME is passed with the value this process has, so the expected path is the same whichever
    // of the two the tilde is expanded from.
    auto server = KoviMCPServer::makeFromEnvironment(
        {{"KOVI_APP_SUPPORT", "~/dados"}, {"KOVI_APP", "~/bin/kovi"}, {"HOME", home}}, "/nowhere/kovi-mcp");
    // Avoids a double slash when the home folder is "/" itself.
    EXPECT_EQ(server.appSupport, home + (home.back() == '/' ? "" : "/") + "dados");
    EXPECT_EQ(server.appPath, "~/bin/kovi") << "KOVI_APP is used as is";
    EXPECT_EQ(server.replyWait, 8);
    EXPECT_EQ(server.launchWait, 20);

    // The two variables differ when empty: an empty data folder counts as unset and XDG_DATA_HOME
    // takes over, while an empty application path is kept and suppresses the search for one.
    auto empty = KoviMCPServer::makeFromEnvironment(
        {{"KOVI_APP_SUPPORT", ""}, {"KOVI_APP", ""}, {"XDG_DATA_HOME", "/data"}}, "");
    EXPECT_EQ(empty.appSupport, "/data/KoviRadurevava") << "an empty data folder would be the current one";
    EXPECT_EQ(empty.appPath, "") << "KOVI_APP counts even when empty";

    auto xdg = KoviMCPServer::makeFromEnvironment({{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/u"}}, "");
    EXPECT_EQ(xdg.appSupport, "/data/KoviRadurevava");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules ask, and the default below HOME is
    // used.
    auto relative = KoviMCPServer::makeFromEnvironment({{"XDG_DATA_HOME", "data"}, {"HOME", "/home/u"}}, "");
    EXPECT_EQ(relative.appSupport, "/home/u/.local/share/KoviRadurevava");
}

TEST(KoviMcpServerSetup, DataFolderComesFromTheEnvironmentAsTheApplicationMakesIt)
{
    TempFolder root;
    for (const auto &testCase : AppSupportFolderCases::cases) {
        std::map<std::string, std::string> environment{
            {"HOME", AppSupportFolderCases::withRoot(testCase.home, root.path())}};
        // A null entry means the variable is not set, so it is left out of the map; storing an
        // empty text would be a different case.
        if (testCase.xdgDataHome)
            environment["XDG_DATA_HOME"] = AppSupportFolderCases::withRoot(testCase.xdgDataHome, root.path());
        if (testCase.koviAppSupport)
            environment["KOVI_APP_SUPPORT"] = AppSupportFolderCases::withRoot(testCase.koviAppSupport, root.path());
        EXPECT_EQ(KoviMCPServer::makeFromEnvironment(environment, "").appSupport,
                  AppSupportFolderCases::withRoot(testCase.expected, root.path()))
            << testCase.label;
    }
}

TEST(KoviMcpExecutable, TildeInTheDataFolderReachesTheApplicationsSocket)
{
    TempFolder root;
    const std::string home = root.file("home");
    ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((home + "/kovi").c_str(), 0700), 0);
    // Listens at the expanded path before the program starts. A tilde taken literally would lead
    // to another folder, and this fake would get no request.
    FakeControlServer application(home + "/kovi/control.sock", R"({"ok":true,"result":{"total":7}})");
    // No shell is involved, so the program receives "~/kovi" unexpanded and has to resolve it
    // against the HOME given here.
    const auto run = runExecutable(
        {}, R"({"id":1,"method":"tools/call","params":{"name":"listar_fila"}})" "\n",
        {"HOME=" + home, "KOVI_APP_SUPPORT=~/kovi", "XDG_CONFIG_HOME=" + root.path()});
    const auto reply = json::parse(run.output, nullptr, false);
    ASSERT_FALSE(reply.is_discarded()) << run.output;
    EXPECT_EQ(resultJson(reply.at("result")), (json{{"total", 7}}));
    EXPECT_EQ(application.requests(), std::vector<std::string>{"{\"command\":\"list\"}\n"});
}

TEST(KoviMcpServerSetup, ApplicationBesideTheExecutableIsFound)
{
    TempFolder install;
    writeFile(install.file("kovi-radurevava"), "#!/bin/sh\n");
    // A file with the right name is not enough: it is reported only once it can be executed, which
    // the chmod below brings about.
    EXPECT_FALSE(KoviMCPServer::enclosingAppPath(install.file("kovi-mcp"))) << "not executable yet";
    ASSERT_EQ(chmod(install.file("kovi-radurevava").c_str(), 0700), 0);
    EXPECT_EQ(KoviMCPServer::enclosingAppPath(install.file("kovi-mcp")), install.file("kovi-radurevava"));
    // With no variables set, the application found beside the executable becomes the server's
    // application path.
    auto server = KoviMCPServer::makeFromEnvironment({}, install.file("kovi-mcp"));
    EXPECT_EQ(server.appPath, install.file("kovi-radurevava"));
    EXPECT_FALSE(KoviMCPServer::enclosingAppPath("/nowhere/kovi-mcp"));
}
