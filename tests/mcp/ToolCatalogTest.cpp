/*
 * Pins the tool list and the replies a client gets. The schema checks read
 * KoviMCPServer::toolCatalog() directly and need no server or folder. The call checks build a
 * server over a temporary folder and go through toolResult(), where a failure is a result marked
 * as an error rather than an exception. A refused name must also leave the recorder's command list
 * empty.
 */
#include "McpTestSupport.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace McpTest;

TEST(ToolCatalog, TenToolsInOrderWithExactlyThreeMembers)
{
    const json &tools = KoviMCPServer::toolCatalog();
    std::vector<std::string> names;
    for (const json &tool : tools) {
        names.push_back(tool.at("name"));
        EXPECT_EQ(tool.size(), 3u) << tool.dump();
        EXPECT_TRUE(tool.at("description").is_string());
        EXPECT_EQ(tool.at("inputSchema").at("type"), "object");
    }
    // Vector equality covers length and order, so adding, dropping or moving a tool fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"baixar_link", "status_pedidos", "historico",
                                               "mostrar_no_finder", "listar_fila", "status_envio",
                                               "pausar_transferencia", "retomar_transferencia",
                                               "cancelar_transferencia", "enviar_ao_drive"}));
}

TEST(ToolCatalog, SchemasCarryRequiredOnlyWhenNotEmpty)
{
    const json &tools = KoviMCPServer::toolCatalog();
    // Both returns deduce to json, so each call hands back a copy. A name that is not in the
    // catalog gives null, on which at() throws.
    auto schemaOf = [&](const std::string &name) {
        for (const json &tool : tools)
            if (tool.at("name") == name)
                return tool.at("inputSchema");
        return json();
    };
    // Objects compare by content, so key order in the literal is free, but an extra empty
    // "required" array would fail.
    EXPECT_EQ(schemaOf("listar_fila"), json::parse(R"({"type":"object","properties":{}})"));
    EXPECT_FALSE(schemaOf("status_pedidos").contains("required"));
    EXPECT_FALSE(schemaOf("historico").contains("required"));
    EXPECT_EQ(schemaOf("baixar_link").at("required"), json::array({"url"}));
    EXPECT_EQ(schemaOf("baixar_link").at("properties").at("qualidade"),
              json::parse(R"({"type":"string","enum":["best","1080","720","480","360"],"default":"best"})"));
    EXPECT_EQ(schemaOf("status_pedidos").at("properties").at("limite"), json::parse(R"({"type":"integer","default":20})"));
    EXPECT_EQ(schemaOf("status_pedidos").at("properties").at("so_do_claude"), json::parse(R"({"type":"boolean","default":true})"));
    EXPECT_EQ(schemaOf("enviar_ao_drive").at("properties").at("caminhos"),
              json::parse(R"({"type":"array","items":{"type":"string"}})"));
    EXPECT_EQ(schemaOf("enviar_ao_drive").at("required"), json::array({"caminhos"}));
    const json idSchema = json::parse(R"({"type":"object","properties":{"id":{"type":"string"}},"required":["id"]})");
    for (const char *name : {"status_envio", "pausar_transferencia", "retomar_transferencia", "cancelar_transferencia"})
        EXPECT_EQ(schemaOf(name), idSchema) << name;
}

TEST(ToolCatalog, UnknownNamesAreToolErrorsNamingWhatWasSent)
{
    TempFolder folder;
    auto recorder = std::make_shared<Recorder>();
    auto server = makeServer(folder.path(), recorder);
    // Near misses only: names match exactly, with no case folding and no trimming. The empty name
    // is refused the same way, its message ending right after the colon and space.
    for (const std::string name : {"Baixar_link", " baixar_link", "", "tools/list", "baixar_link "}) {
        const json result = server.toolResult(name, json::object());
        EXPECT_TRUE(isError(result)) << name;
        EXPECT_EQ(resultText(result), "Ferramenta desconhecida: " + name);
        EXPECT_EQ(result.at("content").size(), 1u);
    }
    EXPECT_TRUE(recorder->commands.empty());
}

TEST(ToolCatalog, SuccessIsPrettySortedJsonWithoutIsError)
{
    TempFolder folder;
    writeFile(folder.file("history.json"),
              R"([{"statusRaw":"completed","typeRaw":"driveUpload","name":"b","date":10,"localPath":"/x","zeta":1}])");
    auto server = makeServer(folder.path(), std::make_shared<Recorder>());
    // A tool reads a value of another type as absent (the protocol refuses such a
    // call before it gets here: JsonRpcTest).
    const json result = server.toolResult("historico", json{{"limite", "10"}, {"extra", true}, {"status", 5}});
    EXPECT_FALSE(result.contains("isError"));
    const std::string text = resultText(result);
    // rfind with position 0 can only match at the start, so this is a prefix test that fixes the
    // two-space indent and the key order.
    EXPECT_EQ(text.rfind("{\n  \"itens\": [\n    {\n      \"arquivo\": \"/x\",\n      \"nome\": \"b\",", 0), 0u) << text;
    EXPECT_LT(text.find("\"quando\""), text.find("\"status\""));
    EXPECT_LT(text.find("\"itens\""), text.find("\"total_no_filtro\""));
}
