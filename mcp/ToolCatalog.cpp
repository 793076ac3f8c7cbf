#include "KoviMCPServer.h"

#include "JsonText.h"
#include "MCPToolError.h"

namespace {

using Json = nlohmann::json;

Json jsonSchemaObject(Json properties, const std::vector<std::string> &required)
{
    Json schema{{"type", "object"}, {"properties", std::move(properties)}};
    if (!required.empty())
        schema["required"] = required;
    return schema;
}

Json tool(const char *name, const char *description, Json inputSchema)
{
    return Json{{"name", name}, {"description", description}, {"inputSchema", std::move(inputSchema)}};
}

Json buildCatalog()
{
    const Json idSchema = jsonSchemaObject(Json{{"id", Json{{"type", "string"}}}}, {"id"});
    const Json limit{{"type", "integer"}, {"default", 20}};
    Json tools = Json::array();
    tools.push_back(tool(
        "baixar_link",
        "Baixa no Kovi Radurevava um link do YouTube, Instagram, TikTok ou X (MP4 ou MP3, com "
        "qualidade). Links do Google Drive, Dropbox e OneDrive abrem a janela 'Baixar por link' "
        "no app para o usuário confirmar.",
        jsonSchemaObject(
            Json{{"url", Json{{"type", "string"}, {"description", "Link do vídeo ou do arquivo"}}},
                 {"formato",
                  Json{{"type", "string"}, {"enum", Json::array({"mp4", "mp3"})}, {"default", "mp4"}}},
                 {"qualidade", Json{{"type", "string"},
                                    {"enum", Json::array({"best", "1080", "720", "480", "360"})},
                                    {"default", "best"}}}},
            {"url"})));
    tools.push_back(tool(
        "status_pedidos",
        "Mostra os downloads de redes sociais pedidos ao Kovi (pelo Claude ou pela extensão): "
        "status, progresso, erro e onde ficou o arquivo.",
        jsonSchemaObject(
            Json{{"pedido", Json{{"type", "string"}, {"description", "Id devolvido por baixar_link"}}},
                 {"so_do_claude", Json{{"type", "boolean"}, {"default", true}}},
                 {"limite", limit}},
            {})));
    tools.push_back(tool(
        "historico",
        "Histórico do Kovi Radurevava: downloads de redes sociais, downloads do Drive e envios ao "
        "Drive, com status, data, conta e onde ficou cada arquivo.",
        jsonSchemaObject(
            Json{{"status",
                  Json{{"type", "string"}, {"enum", Json::array({"completed", "failed", "cancelled"})}}},
                 {"tipo", Json{{"type", "string"},
                               {"enum", Json::array({"redes_sociais", "download_drive", "envio_drive"})}}},
                 {"busca", Json{{"type", "string"}, {"description", "Parte do nome"}}},
                 {"limite", limit}},
            {})));
    tools.push_back(tool("mostrar_no_finder",
                         "Seleciona no gerenciador de arquivos um arquivo que o Kovi baixou (não "
                         "abre nem executa o arquivo).",
                         jsonSchemaObject(Json{{"caminho", Json{{"type", "string"}}}}, {"caminho"})));
    tools.push_back(tool("listar_fila",
                         "Fila atual do Kovi (downloads do Drive, envios ao Drive e redes sociais) "
                         "com id, status, progresso e erro. Precisa do controle pelo Claude ligado "
                         "no app.",
                         jsonSchemaObject(Json::object(), {})));
    tools.push_back(tool("status_envio",
                         "Acompanha uma transferência pelo id (de enviar_ao_drive ou listar_fila): "
                         "status, progresso, erro e, ao terminar, o id e o link do arquivo no "
                         "Google Drive.",
                         idSchema));
    tools.push_back(tool("pausar_transferencia",
                         "Pausa uma transferência da fila (id de listar_fila): download, envio, "
                         "pasta inteira ou rede social. O pausado continua pausado ao reabrir o "
                         "app. Rede social recomeça do zero ao retomar.",
                         idSchema));
    tools.push_back(tool("retomar_transferencia",
                         "Retoma uma transferência pausada (id de listar_fila).", idSchema));
    tools.push_back(tool("cancelar_transferencia",
                         "Cancela uma transferência da fila (id de listar_fila). Não apaga "
                         "arquivos já baixados.",
                         idSchema));
    tools.push_back(tool(
        "enviar_ao_drive",
        "Envia arquivos ou pastas deste computador ao Google Drive pela fila do Kovi. Sem pasta, "
        "vai para a pasta atual do app (Meu Drive). Precisa do controle pelo Claude ligado no app.",
        jsonSchemaObject(
            Json{{"caminhos", Json{{"type", "array"}, {"items", Json{{"type", "string"}}}}},
                 {"pasta_drive_id", Json{{"type", "string"},
                                         {"description", "Id da pasta de destino no Drive (opcional)"}}},
                 {"conta", Json{{"type", "string"},
                                {"description", "E-mail da conta Google (opcional)"}}}},
            {"caminhos"})));
    return tools;
}

Json textResult(const std::string &text, bool isError)
{
    Json result{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}};
    if (isError)
        result["isError"] = true;
    return result;
}

} // namespace

const nlohmann::json &KoviMCPServer::toolCatalog()
{
    static const Json catalog = buildCatalog();
    return catalog;
}

const nlohmann::json *KoviMCPServer::inputSchemaOf(const std::string &name)
{
    for (const Json &tool : toolCatalog())
        if (tool.at("name") == name)
            return &tool.at("inputSchema");
    return nullptr;
}

nlohmann::json KoviMCPServer::callTool(const std::string &name, const Json &arguments)
{
    if (name == "baixar_link")
        return downloadLink(arguments);
    if (name == "status_pedidos")
        return requestStatus(arguments);
    if (name == "historico")
        return history(arguments);
    if (name == "mostrar_no_finder")
        return revealInFinder(arguments);
    if (name == "listar_fila")
        return controlRequest(Json{{"command", "list"}}, controlReplyTimeout);
    if (name == "pausar_transferencia")
        return transferCommand("pause", arguments);
    if (name == "retomar_transferencia")
        return transferCommand("resume", arguments);
    if (name == "cancelar_transferencia")
        return transferCommand("cancel", arguments);
    if (name == "enviar_ao_drive")
        return sendToDrive(arguments);
    if (name == "status_envio")
        return transferCommand("status", arguments);
    throw MCPToolError("Ferramenta desconhecida: " + name);
}

nlohmann::json KoviMCPServer::toolResult(const std::string &name, const Json &arguments)
{
    try {
        const Json result = callTool(name, arguments);
        return textResult(JsonText::pretty(result), false);
    } catch (const MCPToolError &failure) {
        return textResult(failure.message(), true);
    } catch (const std::exception &failure) {
        return textResult(std::string("Erro: ") + failure.what(), true);
    }
}
