#include "uploads/protocol/UploadFailureTexts.h"

#include "drive/DriveErrorBody.h"
#include "platform/http/TransferFailureTexts.h"

#include <QStringList>

namespace UploadFailureTexts {

// Not shared with the download's status texts (DownloadErrors) on purpose: an
// upload reads Drive's error reason and decides which answers are final, a
// download speaks of the file and its link. The network texts are shared.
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
        if (auto text = TransferFailureTexts::networkText(*code, TransferFailureTexts::Direction::upload))
            return *text;
    }
    return failure.localizedDescription();
}

}
