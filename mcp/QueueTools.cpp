#include "KoviMCPServer.h"

#include "LocalPaths.h"
#include "MCPToolError.h"
#include "ToolArguments.h"

namespace {

// The application reads whatever it is sent to the end and uploads it: a
// device never ends, a pipe or socket blocks the read, and the kernel's
// virtual files hold live system state (a process's environment, say), which
// must never leave the computer on a request that came from outside.
void refuseUnlessUserContent(const std::string &absolute, const std::string &resolved)
{
    const auto kind = LocalPaths::itemKind(resolved);
    if (kind == LocalPaths::ItemKind::regularFile || kind == LocalPaths::ItemKind::folder)
        return;
    if (kind == LocalPaths::ItemKind::missing)
        throw MCPToolError("Não encontrei: " + absolute);
    const std::string named = absolute == resolved ? absolute : absolute + " (que leva a " + resolved + ")";
    if (kind == LocalPaths::ItemKind::kernelItem)
        throw MCPToolError("Não envio " + named
                           + ": é um item do sistema (como /proc ou /sys), não um arquivo seu.");
    const char *what = kind == LocalPaths::ItemKind::pipe ? "um pipe (FIFO)"
        : kind == LocalPaths::ItemKind::socket            ? "um soquete"
                                                          : "um dispositivo";
    throw MCPToolError("Não envio " + named + ": só arquivos comuns e pastas vão ao Drive, e este caminho é "
                       + what + ".");
}

} // namespace

nlohmann::json KoviMCPServer::transferCommand(const std::string &command, const Json &arguments)
{
    const std::string id = ToolArguments::trimBlanks(ToolArguments::text(arguments, "id").value_or(""));
    if (id.empty())
        throw MCPToolError("Informe o id da transferência (veja em listar_fila).");
    return controlRequest(Json{{"command", command}, {"id", id}}, controlReplyTimeout);
}

nlohmann::json KoviMCPServer::sendToDrive(const Json &arguments)
{
    std::vector<std::string> texts;
    if (const auto found = arguments.find("caminhos"); found != arguments.end()) {
        if (found->is_string()) {
            texts.push_back(found->get<std::string>());
        } else if (found->is_array()) {
            for (const Json &item : *found)
                if (item.is_string())
                    texts.push_back(item.get<std::string>());
        }
    }
    if (texts.empty())
        throw MCPToolError("Informe os arquivos ou pastas a enviar.");

    Json paths = Json::array();
    for (const std::string &text : texts) {
        const std::string absolute = LocalPaths::absolutePath(LocalPaths::expandTilde(text));
        if (!LocalPaths::exists(absolute))
            throw MCPToolError("Não encontrei: " + absolute);
        const std::string resolved = LocalPaths::resolveSymlinks(absolute);
        refuseUnlessUserContent(absolute, resolved);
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
    return controlRequest(request, controlReplyTimeout + uploadConfirmationWait);
}
