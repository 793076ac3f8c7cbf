/*
 * Hands a link to the desktop application and reports what became of it. downloadLink validates
 * and classifies the link, builds the request address and gives it to openURL, which starts the
 * application through the launcher. A cloud link is answered right after that, while a media link
 * carries a fresh request id that awaitRequestStatus looks for in a JSON status file until it
 * appears or the wait ends. Refusals travel to the caller as MCPToolError.
 */
#include "KoviMCPServer.h"

#include "JsonText.h"
#include "LocalPaths.h"
#include "MCPToolError.h"
#include "MediaLink.h"
#include "ToolArguments.h"

#include <glib.h>

#include <chrono>

namespace {
constexpr auto statusPollInterval = std::chrono::milliseconds(250);
}

nlohmann::json KoviMCPServer::downloadLink(const Json &arguments)
{
    using namespace MediaLink;
    // A missing url becomes the empty text, so validateLink answers it with its own message.
    const std::string link = validateLink(ToolArguments::text(arguments, "url").value_or(""));
    const std::string host = hostOf(link);

    switch (linkKind(host)) {
    case Kind::cloud:
        if (const std::string refusal = cloudLinkRefusal(link); !refusal.empty())
            throw MCPToolError(refusal);
        openURL(appRequestURL(RequestKind::link, {{"url", link}}));
        return Json{{"enviado", true},
                    {"tipo", "nuvem"},
                    {"aviso", "Link de nuvem: o Kovi abriu a janela 'Baixar por link' já "
                              "preenchida. O download começa quando você confirmar no app."}};
    case Kind::media: {
        // Format and quality are both settled before openURL, so a wrong value starts nothing. A
        // missing format is taken as "mp4", which the table turns into "video" and the answer
        // below shows as "MP4".
        const std::string format = formatArgument(
            ToolArguments::lowerCased(ToolArguments::text(arguments, "formato").value_or("mp4")));
        if (format.empty())
            throw MCPToolError("Formato inválido: use mp4 ou mp3.");
        const std::string quality = qualityArgument(
            ToolArguments::lowerCased(ToolArguments::text(arguments, "qualidade").value_or("best")));
        if (quality.empty())
            throw MCPToolError("Qualidade inválida: use best, 1080, 720, 480 ou 360.");
        // The id is the only tie between this request and its entry in the status file, so each
        // call needs a new one.
        gchar *randomId = g_uuid_string_random();
        const std::string requestId(randomId);
        g_free(randomId);
        openURL(appRequestURL(RequestKind::download, {{"url", link},
                                                      {"source", "claude"},
                                                      {"format", format},
                                                      {"quality", quality},
                                                      {"requestId", requestId}}));
        // Throws when the application reports a failure. Running out of time is not an error: the
        // link was handed over, and the answer says that the application is still awaited.
        const auto status = awaitRequestStatus(requestId);
        return Json{{"enviado", true},
                    {"tipo", "rede social"},
                    {"pedido", requestId},
                    {"formato", format == "audio" ? "MP3" : "MP4"},
                    {"qualidade", quality},
                    {"status", status.value_or("aguardando o app")},
                    {"aviso", "Use status_pedidos com este pedido para acompanhar."}};
    }
    case Kind::unsupported:
        break;
    }
    throw MCPToolError("O Kovi baixa por aqui links do YouTube, Instagram, TikTok e X, e de Google "
                       "Drive, Dropbox e OneDrive. Este site (" + host + ") não é suportado.");
}

void KoviMCPServer::openURL(const std::string &url)
{
    // The application this kovi-mcp belongs with, never whatever the desktop
    // registered for the scheme (another copy, or none in a build tree): a start
    // with the URL hands it to the running instance over D-Bus, or becomes the
    // instance and takes it.
    if (!launcher || !launcher({appPath, url}, urlHandOffWait))
        throw MCPToolError("Não foi possível abrir o Kovi Radurevava (" + appPath + ").");
}

std::optional<std::string> KoviMCPServer::awaitRequestStatus(const std::string &requestId)
{
    using Clock = WaitClock::Clock;
    // replyWait is a number of seconds with a fraction, so it is converted to the ticks of the
    // clock before being added.
    const auto deadline = clock.now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(replyWait));
    for (;;) {
        // The file is read afresh in each round, and before the deadline is looked at, so it is
        // read at least once even with no wait. With a wait of 1 s and instant reads, that is at
        // 0, 250, 500 and 750 ms.
        for (const Json &entry : readJSONFile("chrome-bridge-status.json")) {
            // An entry without an id compares unequal and is skipped; the first entry that matches
            // decides.
            if (ToolArguments::text(entry, "id") != requestId)
                continue;
            const std::string text = ToolArguments::text(entry, "status").value_or("");
            if (text == "failed") {
                std::string reason = ToolArguments::text(entry, "error").value_or("");
                if (reason.empty())
                    reason = "motivo não informado";
                throw MCPToolError("O Kovi recusou o pedido: " + reason + ".");
            }
            return text;
        }
        clock.sleep(statusPollInterval);
        if (clock.now() >= deadline)
            return std::nullopt;
    }
}

std::vector<nlohmann::json> KoviMCPServer::readJSONFile(const std::string &fileName) const
{
    // Content that does not parse, or is no array, counts as no entries, so the polling caller
    // simply tries again.
    const auto parsed = JsonText::parseFile(LocalPaths::joined(appSupport, fileName));
    if (parsed.is_discarded() || !parsed.is_array())
        return {};
    std::vector<Json> entries;
    // Only objects are kept, which lets callers look up keys without checking the type.
    for (const Json &element : parsed)
        if (element.is_object())
            entries.push_back(element);
    return entries;
}
