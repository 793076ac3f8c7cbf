#include "KoviMCPServer.h"

#include "FileManagerReveal.h"
#include "LocalPaths.h"
#include "MCPToolError.h"
#include "StatusItems.h"
#include "ToolArguments.h"

#include <algorithm>
#include <set>

namespace {

using Json = nlohmann::json;

std::string textOrEmpty(const Json &entry, const char *key)
{
    return ToolArguments::text(entry, key).value_or("");
}

double numberOrZero(const Json &entry, const char *key)
{
    const auto found = entry.find(key);
    return found != entry.end() && found->is_number() ? found->get<double>() : 0;
}

// Only an explicit "no" widens the list to every source: the boolean false or
// the number 0. Anything else, absent included, keeps Claude's own requests.
bool everySourceAsked(const Json &arguments)
{
    const auto found = arguments.find("so_do_claude");
    if (found == arguments.end())
        return false;
    if (found->is_boolean())
        return !found->get<bool>();
    return found->is_number() && found->get<double>() == 0;
}

Json firstItems(const std::vector<Json> &entries, int limit, Json (*makeItem)(const Json &))
{
    Json items = Json::array();
    for (size_t index = 0; index < entries.size() && index < static_cast<size_t>(limit); ++index)
        items.push_back(makeItem(entries[index]));
    return items;
}

} // namespace

nlohmann::json KoviMCPServer::requestStatus(const Json &arguments)
{
    std::vector<Json> entries = readJSONFile("chrome-bridge-status.json");
    const std::string request = ToolArguments::text(arguments, "pedido").value_or("");
    const bool onlyClaude = !everySourceAsked(arguments);

    if (!request.empty()) {
        std::erase_if(entries, [&](const Json &entry) { return ToolArguments::text(entry, "id") != request; });
        if (entries.empty())
            return Json{{"pedidos", Json::array()},
                        {"aviso", "Pedido ainda não apareceu no app. Tente de novo em alguns segundos."}};
    } else if (onlyClaude) {
        std::erase_if(entries, [](const Json &entry) { return textOrEmpty(entry, "source") != "claude"; });
    }

    std::stable_sort(entries.begin(), entries.end(), [](const Json &left, const Json &right) {
        return textOrEmpty(left, "updatedAt") > textOrEmpty(right, "updatedAt");
    });
    return Json{{"pedidos", firstItems(entries, ToolArguments::clampLimit(arguments, 20),
                                       &StatusItems::statusItem)}};
}

nlohmann::json KoviMCPServer::history(const Json &arguments)
{
    std::vector<Json> entries = readJSONFile("history.json");

    if (auto status = ToolArguments::text(arguments, "status"); status && !status->empty())
        std::erase_if(entries, [&](const Json &entry) { return ToolArguments::text(entry, "statusRaw") != *status; });
    if (auto tipo = ToolArguments::text(arguments, "tipo"))
        if (auto prefix = StatusItems::historyTypeFilter(*tipo))
            std::erase_if(entries, [&](const Json &entry) {
                return textOrEmpty(entry, "typeRaw").rfind(*prefix, 0) != 0;
            });
    if (auto search = ToolArguments::text(arguments, "busca")) {
        const std::string wanted = ToolArguments::foldedForSearch(ToolArguments::trimBlanks(*search));
        if (!wanted.empty())
            std::erase_if(entries, [&](const Json &entry) {
                return ToolArguments::foldedForSearch(textOrEmpty(entry, "name")).find(wanted)
                    == std::string::npos;
            });
    }

    std::stable_sort(entries.begin(), entries.end(), [](const Json &left, const Json &right) {
        return numberOrZero(left, "date") > numberOrZero(right, "date");
    });
    return Json{{"total_no_filtro", entries.size()},
                {"itens", firstItems(entries, ToolArguments::clampLimit(arguments, 20),
                                     &StatusItems::historyItem)}};
}

nlohmann::json KoviMCPServer::revealInFinder(const Json &arguments)
{
    const std::string path = ToolArguments::trimBlanks(ToolArguments::text(arguments, "caminho").value_or(""));
    if (path.empty())
        throw MCPToolError("Informe o caminho do arquivo.");
    const std::string shown = LocalPaths::absolutePath(LocalPaths::expandTilde(path));
    if (!LocalPaths::exists(shown))
        throw MCPToolError("Arquivo não encontrado.");
    const std::string resolved = LocalPaths::resolveSymlinks(shown);
    if (!isKnownLocalPath(resolved))
        throw MCPToolError("Este arquivo não está no histórico do Kovi Radurevava.");

    // The checked path is the one revealed, so a link swapped in between cannot
    // change what is shown; and only the file manager is asked, nothing is opened.
    int status = opener ? opener(FileManagerReveal::showItemsCommand(resolved)) : -1;
    if (status != 0 && opener)
        status = opener(FileManagerReveal::openContainingFolderCommand(resolved));
    if (status != 0)
        throw MCPToolError("Não foi possível mostrar no gerenciador de arquivos.");
    return Json{{"mostrado", resolved}};
}

bool KoviMCPServer::isKnownLocalPath(const std::string &resolvedPath) const
{
    std::set<std::string> known;
    for (const char *file : {"chrome-bridge-status.json", "history.json"})
        for (const Json &entry : readJSONFile(file))
            if (const std::string local = textOrEmpty(entry, "localPath"); !local.empty())
                known.insert(LocalPaths::resolveSymlinks(LocalPaths::expandTilde(local)));
    return known.count(resolvedPath) > 0;
}
