#include "KoviMCPServer.h"

#include "ControlPreference.h"
#include "JsonText.h"
#include "LocalPaths.h"
#include "McpVersion.h"
#include "ProcessRunner.h"
#include "ToolArgumentTypes.h"

#include <array>
#include <sys/stat.h>

namespace {

using Json = nlohmann::json;

constexpr const char *defaultProtocolVersion = "2025-06-18";
// The protocol revisions whose messages this server handles. Echoing anything
// else would tell a client we speak a revision we do not.
constexpr std::array supportedProtocolVersions{"2024-11-05", "2025-03-26", "2025-06-18"};
constexpr const char *instructions =
    "Controla o Kovi Radurevava instalado neste computador. Responda ao usuário no idioma dele.";

// Where the application is installed when it is not beside kovi-mcp.
#ifndef KOVI_INSTALLED_APP
#define KOVI_INSTALLED_APP "/usr/bin/kovi-radurevava"
#endif

// JSON-RPC's error codes, and the texts of the refusals of a message or of its params.
constexpr int parseError = -32700;
constexpr int invalidRequest = -32600;
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;
constexpr int internalError = -32603;
constexpr const char *batchRefused =
    "Pedido inválido: envie um pedido por mensagem, não uma lista (lote) de pedidos.";
constexpr const char *notAnObject = "Pedido inválido: a mensagem deve ser um objeto JSON.";
constexpr const char *idNeitherTextNorInteger = "Pedido inválido: o id deve ser um texto ou um número inteiro.";
constexpr const char *toolNameNotText = "Parâmetros inválidos: o nome da ferramenta (name) deve ser um texto.";
constexpr const char *argumentsNotObject = "Parâmetros inválidos: os argumentos (arguments) devem ser um objeto.";

Json errorReply(const Json &id, int code, const std::string &message)
{
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"error", Json{{"code", code}, {"message", message}}}};
}

Json resultReply(const Json &id, Json result)
{
    return Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

std::string answeredProtocolVersion(const Json &params)
{
    const auto asked = params.find("protocolVersion");
    if (asked != params.end() && asked->is_string()) {
        const auto &text = asked->get_ref<const std::string &>();
        for (const char *supported : supportedProtocolVersions)
            if (text == supported)
                return text;
    }
    return defaultProtocolVersion;
}

bool isBlankByte(char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\v'
        || byte == '\f';
}

} // namespace

KoviMCPServer::KoviMCPServer(std::string appSupport, std::string appPath, Opener opener,
                             double replyWait, double launchWait,
                             ControlPreference controlPreference, Launcher launcher)
    : appSupport(std::move(appSupport)),
      appPath(std::move(appPath)),
      opener(std::move(opener)),
      replyWait(replyWait),
      launchWait(launchWait),
      controlPreference(std::move(controlPreference)),
      launcher(std::move(launcher))
{
}

KoviMCPServer KoviMCPServer::makeFromEnvironment(
    const std::map<std::string, std::string> &environment, const std::string &executablePath)
{
    const std::string support = LocalPaths::dataFolder(environment);

    std::string application;
    if (auto value = LocalPaths::environmentValue(environment, "KOVI_APP"))
        application = *value;
    else if (auto beside = enclosingAppPath(executablePath))
        application = *beside;
    else
        application = KOVI_INSTALLED_APP;

    const std::string preferences = LocalPaths::preferencesFile(environment);
    return KoviMCPServer(
        support, application,
        [](const std::vector<std::string> &arguments) {
            return ProcessRunner::runProcess(arguments);
        },
        8, 20, [preferences] { return readControlPreference(preferences); },
        [](const std::vector<std::string> &arguments, std::chrono::milliseconds settle) {
            return ProcessRunner::startDetached(arguments, settle);
        });
}

std::optional<std::string> KoviMCPServer::enclosingAppPath(const std::string &executablePath)
{
    const auto slash = executablePath.find_last_of('/');
    if (executablePath.empty() || slash == std::string::npos)
        return std::nullopt;
    const std::string sibling =
        LocalPaths::joined(executablePath.substr(0, slash == 0 ? 1 : slash), "kovi-radurevava");
    struct stat info {};
    if (::stat(sibling.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR))
        return sibling;
    return std::nullopt;
}

std::optional<std::string> KoviMCPServer::handleLine(const std::string &line)
{
    size_t begin = 0;
    size_t end = line.size();
    while (begin < end && isBlankByte(line[begin]))
        ++begin;
    while (end > begin && isBlankByte(line[end - 1]))
        --end;
    if (begin == end)
        return std::nullopt;

    const Json message = JsonText::parse(line.substr(begin, end - begin));
    std::optional<Json> reply;
    // Valid JSON that is no request object is an invalid request, not a parse
    // error. This server takes no batches (the protocol revision 2025-06-18 dropped
    // them): one answer refuses the whole batch, and nothing in it runs.
    if (message.is_discarded())
        reply = errorReply(nullptr, parseError, "JSON inválido");
    else if (message.is_array())
        reply = errorReply(nullptr, invalidRequest, batchRefused);
    else if (!message.is_object())
        reply = errorReply(nullptr, invalidRequest, notAnObject);
    else
        reply = handleMessage(message);
    if (!reply)
        return std::nullopt;

    try {
        return JsonText::compact(*reply);
    } catch (const std::exception &) {
        // The request still gets an answer: a client must never wait forever.
        return JsonText::compact(errorReply(reply->value("id", Json()), internalError,
                                            "Erro interno ao escrever a resposta"));
    }
}

std::optional<nlohmann::json> KoviMCPServer::handleMessage(const Json &message)
{
    const auto idMember = message.find("id");
    if (idMember == message.end() || idMember->is_null())
        return std::nullopt;
    // An id is a text or an integer. One of another type is not echoed: its
    // refusal carries null, as that of a message whose id cannot be read.
    if (!idMember->is_string() && !JsonText::isIntegerNumber(*idMember))
        return errorReply(nullptr, invalidRequest, idNeitherTextNorInteger);
    const Json &id = *idMember;

    std::string method;
    if (const auto found = message.find("method"); found != message.end() && found->is_string())
        method = found->get<std::string>();
    Json params = Json::object();
    if (const auto found = message.find("params"); found != message.end() && found->is_object())
        params = *found;

    if (method == "initialize") {
        return resultReply(
            id, Json{{"protocolVersion", answeredProtocolVersion(params)},
                     {"capabilities", Json{{"tools", Json{{"listChanged", false}}}}},
                     {"serverInfo", Json{{"name", McpVersion::serverName},
                                         {"version", McpVersion::serverVersion}}},
                     {"instructions", instructions}});
    }
    if (method == "ping")
        return resultReply(id, Json::object());
    if (method == "tools/list")
        return resultReply(id, Json{{"tools", toolCatalog()}});
    if (method == "tools/call") {
        const auto name = params.find("name");
        if (name == params.end() || !name->is_string())
            return errorReply(id, invalidParams, toolNameNotText);
        Json arguments = Json::object();
        if (const auto found = params.find("arguments"); found != params.end() && !found->is_null()) {
            if (!found->is_object())
                return errorReply(id, invalidParams, argumentsNotObject);
            arguments = *found;
        }
        const std::string &toolName = name->get_ref<const std::string &>();
        // A name the catalogue lacks is the tool's own error (a result that says so).
        if (const Json *schema = inputSchemaOf(toolName)) {
            if (auto mismatch = ToolArgumentTypes::firstMismatch(*schema, arguments))
                return errorReply(id, invalidParams, *mismatch);
        }
        return resultReply(id, toolResult(toolName, arguments));
    }
    return errorReply(id, methodNotFound, "Método não suportado: " + method);
}
