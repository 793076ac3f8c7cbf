#include "uploads/protocol/UploadError.h"

#include "drive/DriveErrorBody.h"

UploadError UploadError::httpErrorOfReply(qint64 status, const QByteArray &body)
{
    // Drive's message is cut and cleaned as a body is: a server may make it long,
    // or repeat an address in it.
    if (const std::optional<QString> message = DriveErrorBody::driveErrorMessage(body))
        return httpError(status, DriveErrorBody::uploadErrorBodySnippet(message->toUtf8()));
    return httpError(status, DriveErrorBody::uploadErrorBodySnippet(body));
}

QString UploadError::errorDescription() const
{
    switch (kind) {
    case Case::httpError:
        if (message)
            return QStringLiteral("Erro %1: %2").arg(status).arg(*message);
        return QStringLiteral("Servidor retornou erro %1").arg(status);
    case Case::localFileChangedAfterCompletion:
        return QStringLiteral("O arquivo local mudou no fim do envio. A cópia recém-enviada não será tratada como "
                              "concluída.");
    case Case::expiredResumableSession:
        return QStringLiteral("A sessão de upload expirou. O app reiniciou o envio.");
    case Case::invalidResumeResponse:
        return QStringLiteral("O Drive não confirmou o ponto de retomada do upload.");
    case Case::invalidRemoteResponse:
        return QStringLiteral("O Drive retornou uma resposta incompleta. Nenhum novo item foi criado.");
    case Case::localReadFailed:
        return QStringLiteral("Não foi possível ler o próximo bloco do arquivo.");
    case Case::localFileChanged:
        return QStringLiteral("O arquivo local mudou durante o envio. A retomada anterior foi descartada por "
                              "segurança.");
    case Case::driveStorageFull:
        return QStringLiteral("O Google Drive desta conta está sem espaço. Libere espaço ou use outra conta e tente "
                              "de novo.");
    case Case::confirmedSourceChanged:
        return QStringLiteral("O item mudou depois que o envio foi confirmado no Kovi Radurevava (foi trocado, "
                              "alterado ou substituído por um link), por isso não foi enviado. Peça o envio de novo "
                              "se ainda quiser enviá-lo.");
    }
    return {};
}

QString UploadError::caseName(Case kind)
{
    switch (kind) {
    case Case::httpError:
        return QStringLiteral("httpError");
    case Case::localFileChangedAfterCompletion:
        return QStringLiteral("localFileChangedAfterCompletion");
    case Case::expiredResumableSession:
        return QStringLiteral("expiredResumableSession");
    case Case::invalidResumeResponse:
        return QStringLiteral("invalidResumeResponse");
    case Case::invalidRemoteResponse:
        return QStringLiteral("invalidRemoteResponse");
    case Case::localReadFailed:
        return QStringLiteral("localReadFailed");
    case Case::localFileChanged:
        return QStringLiteral("localFileChanged");
    case Case::driveStorageFull:
        return QStringLiteral("driveStorageFull");
    case Case::confirmedSourceChanged:
        return QStringLiteral("confirmedSourceChanged");
    }
    return {};
}

PlatformError UploadError::toPlatformError() const
{
    return PlatformError::typed(typeName, caseName(kind), static_cast<qint64>(kind), errorDescription());
}

UploadFailure UploadFailure::fromHttp(const HttpError &error)
{
    if (error.isCancellation())
        return cancellation();
    return UploadFailure(error.toPlatformError());
}

UploadFailure UploadFailure::cancellation()
{
    return UploadFailure(PlatformError::cancellation());
}

UploadFailure UploadFailure::badServerResponse()
{
    return UploadFailure(PlatformError::url(UrlErrorCode::badServerResponse, urlErrorText(UrlErrorCode::badServerResponse)));
}

bool UploadFailure::isCancellation() const
{
    const PlatformError *error = platformError();
    return error
        && (error->isTaskCancellation || (error->domain == ErrorDomain::url && error->code == UrlErrorCode::cancelled));
}

std::optional<qint64> UploadFailure::urlErrorCode() const
{
    const PlatformError *error = platformError();
    if (!error || error->domain != ErrorDomain::url)
        return std::nullopt;
    return error->code;
}

PlatformError UploadFailure::toPlatformError() const
{
    if (const UploadError *error = uploadError())
        return error->toPlatformError();
    return *platformError();
}

QString UploadFailure::localizedDescription() const
{
    if (const UploadError *error = uploadError())
        return error->errorDescription();
    return platformError()->description;
}
