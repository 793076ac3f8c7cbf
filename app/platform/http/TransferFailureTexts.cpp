/*
 * Maps a network error code and a transfer direction to the Portuguese text shown to the user. A
 * code without a case gives no value, and so do some codes for one direction only, which leaves
 * the wording to the caller.
 */
#include "platform/http/TransferFailureTexts.h"

#include "platform/PlatformError.h"

namespace TransferFailureTexts {

std::optional<QString> networkText(qint64 urlErrorCode, Direction direction)
{
    const bool upload = direction == Direction::upload;
    switch (urlErrorCode) {
    case UrlErrorCode::networkConnectionLost:
        return upload ? QStringLiteral("A conexão caiu durante o envio. O app vai tentar novamente quando possível.")
                      : QStringLiteral("A conexão caiu durante a transferência. Tente novamente; o app vai "
                                       "reduzir/retentar partes automaticamente.");
    case UrlErrorCode::timedOut:
        return QStringLiteral("A conexão demorou demais para responder.");
    case UrlErrorCode::notConnectedToInternet:
        return QStringLiteral("Sem conexão com a internet.");
    // An unknown host and a refused connection share one text; only the server's name depends on
    // the direction.
    case UrlErrorCode::cannotFindHost:
    case UrlErrorCode::cannotConnectToHost:
        return upload ? QStringLiteral("Não foi possível conectar ao servidor do Drive.")
                      : QStringLiteral("Não foi possível conectar ao servidor do arquivo.");
    case UrlErrorCode::secureConnectionFailed:
        // Only downloads have a text here; an upload returns no value, so the caller's own
        // description is shown.
        if (upload)
            return std::nullopt;
        return QStringLiteral("Falha de conexão segura com o servidor.");
    case UrlErrorCode::badServerResponse:
        if (upload)
            return std::nullopt;
        return QStringLiteral("O servidor retornou uma resposta inválida.");
    case UrlErrorCode::userAuthenticationRequired:
        return QStringLiteral("Autenticação necessária. Reconecte a conta e tente novamente.");
    // A code added to the enumeration ends up here until it gets a case.
    default:
        return std::nullopt;
    }
}

}
