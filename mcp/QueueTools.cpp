#include "KoviMCPServer.h"

#include "LocalPaths.h"
#include "MCPToolError.h"
#include "ToolArguments.h"

#include "common/UploadPathRule.h"

nlohmann::json KoviMCPServer::transferCommand(const std::string &command, const Json &arguments)
{
    const std::string id = ToolArguments::trimBlanks(ToolArguments::text(arguments, "id").value_or(""));
    if (id.empty())
        throw MCPToolError("Informe o id da transferência (veja em listar_fila).");
    return controlRequest(Json{{"command", command}, {"id", id}}, controlReplyTimeout);
}

nlohmann::json KoviMCPServer::sendToDrive(const Json &arguments)
{
    // A list of texts: the call was refused before it got here when `caminhos`
    // was of another type (a text is not a list of one).
    std::vector<std::string> texts;
    if (const auto found = arguments.find("caminhos"); found != arguments.end() && found->is_array()) {
        for (const Json &item : *found)
            if (item.is_string())
                texts.push_back(item.get<std::string>());
    }
    if (texts.empty())
        throw MCPToolError("Informe os arquivos ou pastas a enviar.");

    Json paths = Json::array();
    for (const std::string &text : texts) {
        const std::string absolute = LocalPaths::absolutePath(LocalPaths::expandTilde(text));
        if (!LocalPaths::exists(absolute))
            throw MCPToolError("Não encontrei: " + absolute);
        // The application refuses the same paths by the same rule; refusing them
        // here too tells the caller why at once, and sends nothing.
        if (const auto refused = UploadPathRule::refusal(absolute, LocalPaths::homeFolder()))
            throw MCPToolError(*refused);
        const std::string resolved = LocalPaths::resolveSymlinks(absolute);
        // JSON carries text only: a name that is not UTF-8 would reach the
        // application altered and name some other file.
        if (!LocalPaths::isValidUtf8(resolved))
            throw MCPToolError("O nome deste caminho não é texto UTF-8 válido e não pode ser "
                               "enviado: " + resolved);
        paths.push_back(resolved);
    }

    Json request{{"command", "upload"}, {"paths", std::move(paths)}};
    if (auto folder = ToolArguments::text(arguments, "pasta_drive_id"); folder && !folder->empty())
        request["folderId"] = *folder;
    if (auto account = ToolArguments::text(arguments, "conta"); account && !account->empty())
        request["account"] = *account;
    return controlRequest(request, uploadReplyTimeout);
}
