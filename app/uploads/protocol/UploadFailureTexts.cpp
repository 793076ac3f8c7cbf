#include "uploads/protocol/UploadFailureTexts.h"

#include "drive/DriveErrorBody.h"

#include <QStringList>

namespace UploadFailureTexts {

HttpFailureText userMessageForUploadHttpStatus(qint64 status, const std::optional<QString> &reason,
                                               const std::optional<QString> &message)
{
    if (reason && DriveErrorBody::isStorageFullReason(*reason))
        return {UploadError::make(UploadError::Case::driveStorageFull).errorDescription(), true};
    if (reason && DriveErrorBody::isPermissionReason(*reason))
        return {QStringLiteral("Esta conta não tem permissão para enviar arquivos nesta pasta do Drive. Escolha "
                               "outra pasta ou use a conta dona dela."),
                true};
    if (status == 404)
        return {QStringLiteral("A pasta de destino não existe mais no Drive ou esta conta não tem acesso a ela."), true};
    if (reason && DriveErrorBody::isRateLimitReason(*reason))
        return {QStringLiteral("O Google está limitando os envios desta conta. Se muitos arquivos grandes foram "
                               "enviados nas últimas 24 horas, pode ser o limite diário de 750 GB do Google Drive, que "
                               "libera sozinho em até 24 horas. (%1)")
                    .arg(*reason),
                false};
    QString text = QStringLiteral("Servidor rejeitou upload (HTTP %1)").arg(status);
    QStringList details;
    if (reason)
        details << *reason;
    if (message)
        details << *message;
    const QString joined = details.join(QStringLiteral(" — "));
    if (!joined.isEmpty())
        text += QStringLiteral(": ") + joined;
    return {text, false};
}

QString userMessageForNetworkError(const UploadFailure &failure)
{
    if (const UploadError *error = failure.uploadError())
        return error->errorDescription();
    if (const auto code = failure.urlErrorCode()) {
        switch (*code) {
        case UrlErrorCode::networkConnectionLost:
            return QStringLiteral("A conexão caiu durante o envio. O app vai tentar novamente quando possível.");
        case UrlErrorCode::timedOut:
            return QStringLiteral("A conexão demorou demais para responder.");
        case UrlErrorCode::notConnectedToInternet:
            return QStringLiteral("Sem conexão com a internet.");
        case UrlErrorCode::cannotFindHost:
        case UrlErrorCode::cannotConnectToHost:
            return QStringLiteral("Não foi possível conectar ao servidor do Drive.");
        case UrlErrorCode::userAuthenticationRequired:
            return QStringLiteral("Autenticação necessária. Reconecte a conta e tente novamente.");
        default:
            break;
        }
    }
    return failure.localizedDescription();
}

}
