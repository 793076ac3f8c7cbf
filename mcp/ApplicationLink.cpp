/*
 * Carries one request to the application over its control socket and turns the answer into a JSON
 * object or an MCPToolError. A loop tries to connect; while nothing answers, it checks the user's
 * permission, calls the launcher on the first failed pass only, and retries until the launchWait
 * deadline. Once connected, a single exchange uses up the descriptor, and its reply is unpacked by
 * the "ok", "result" and "error" fields.
 */
#include "KoviMCPServer.h"

#include "ControlSocket.h"
#include "LocalPaths.h"
#include "MCPToolError.h"

#include <chrono>

namespace {

constexpr auto pauseBetweenAttempts = std::chrono::milliseconds(500);

const char *controlOffMessage =
    "O controle pelo Claude não está ligado no Kovi Radurevava. Abra o app em Ajustes > Geral > "
    "Claude e use \"Conectar ao Claude\" (ou ligue \"Permitir que o Claude controle o Kovi "
    "Radurevava\").";

} // namespace

nlohmann::json KoviMCPServer::controlRequest(const Json &request, std::chrono::milliseconds receiveTimeout)
{
    using Clock = WaitClock::Clock;
    const auto deadline =
        clock.now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(launchWait));
    const std::string socketPath = LocalPaths::joined(appSupport, "control.sock");
    bool started = false;

    ControlSocket::Connection connection;
    for (;;) {
        connection = ControlSocket::connect(socketPath);
        if (connection.outcome == ControlSocket::Outcome::connected)
            break;
        if (connection.outcome == ControlSocket::Outcome::pathTooLong)
            throw MCPToolError(
                "O caminho do soquete de controle do Kovi Radurevava passa de "
                + std::to_string(ControlSocket::longestPath) + " bytes e não pode ser usado ("
                + socketPath + "). Use uma pasta de dados com caminho mais curto.");
        if (connection.outcome == ControlSocket::Outcome::foreignOwner)
            throw MCPToolError(
                "O soquete de controle do Kovi Radurevava pertence a outro usuário; o pedido foi "
                "recusado.");

        // Asked again on every failed pass, so switching control off during the wait ends it. An
        // absent reader counts as off, like an absent value.
        const auto preference = controlPreference ? controlPreference() : std::nullopt;
        if (preference != std::optional<bool>(true))
            throw MCPToolError(controlOffMessage);
        if (!started && launcher)
            launcher({appPath}, std::chrono::milliseconds(0));
        // Tested after an attempt, so a launchWait of zero still tries the socket once.
        if (clock.now() >= deadline)
            throw MCPToolError(
                "O Kovi Radurevava está fechado e não abriu sozinho. Abra o app e peça de novo.");
        clock.sleep(pauseBetweenAttempts);
        started = true;
    }

    const Json reply = ControlSocket::exchange(connection.descriptor, request, receiveTimeout);
    const auto ok = reply.find("ok");
    // Only a boolean true counts as success; 1 or "true" falls through to the error branch. The
    // type test comes first because get<bool> throws on other types.
    if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
        const auto result = reply.find("result");
        // A success with no object in "result" becomes {}, so callers can look up fields without a
        // type test.
        return result != reply.end() && result->is_object() ? *result : Json::object();
    }
    const auto error = reply.find("error");
    if (error != reply.end() && error->is_string())
        throw MCPToolError(error->get<std::string>());
    throw MCPToolError("O Kovi Radurevava recusou o pedido.");
}
