#include "downloads/engine/DownloadErrors.h"

#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "drive/DriveMessages.h"
#include "links/DropboxLink.h"
#include "links/OneDriveLinkError.h"
#include "links/OneDriveShareError.h"
#include "platform/http/TransferFailureTexts.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

namespace {

// The download's own sentence for an HTTP status. The upload's texts
// (UploadFailureTexts) are a different rule on purpose: they read Drive's error
// reason (storage full, permission, rate limit) and say which answers are final,
// while a download names the file and the link, whatever server sent it.
QString leadSentence(int status)
{
    switch (status) {
    case 401:
        return QStringLiteral("Sessão expirada. Entre na conta de novo e tente outra vez.");
    case 403:
        return QStringLiteral("Sem permissão para baixar este arquivo, ou o Google limitou os downloads dele por enquanto.");
    case 404:
        return QStringLiteral("Arquivo não encontrado. Ele pode ter sido apagado ou o link mudou.");
    case 429:
        return QStringLiteral("Muitos pedidos ao servidor. Tente de novo em alguns minutos.");
    default:
        if (status >= 500 && status <= 599)
            return QStringLiteral("O servidor está com problema agora. Tente de novo em alguns minutos.");
        return QStringLiteral("O servidor recusou o download.");
    }
}

std::optional<QString> jsonText(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

// The detail an API's JSON error carries, in order of preference.
std::optional<QString> jsonDetail(const nlohmann::json &object)
{
    const auto error = object.find("error");
    if (error != object.end() && error->is_object()) {
        if (auto message = jsonText(*error, "message"))
            return message;
    }
    if (auto description = jsonText(object, "error_description"))
        return description;
    return jsonText(object, "message");
}

QString urlErrorMessage(const PlatformError &error)
{
    return TransferFailureTexts::networkText(error.code, TransferFailureTexts::Direction::download)
        .value_or(error.description);
}

}

namespace DownloadValidationError {

PlatformError sizeMismatch(qint64 expectedBytes, qint64 actualBytes)
{
    // More than announced is no incomplete file: the server broke its own word.
    if (actualBytes > expectedBytes)
        return moreThanAnnounced(expectedBytes);
    return PlatformError::typed(
        typeName, QStringLiteral("sizeMismatch"), 0,
        QStringLiteral("Arquivo incompleto: %1 de %2 bytes baixados").arg(actualBytes).arg(expectedBytes));
}

PlatformError moreThanAnnounced(qint64 announcedBytes)
{
    return PlatformError::typed(
        typeName, QStringLiteral("sizeMismatch"), 0,
        QStringLiteral("O servidor enviou mais bytes do que anunciou (anunciados: %1)").arg(announcedBytes));
}

}

namespace DownloadHTTPStatusError {

QString describe(int status, const QString &body)
{
    // A public Drive file fetched with the API key: Google's answer names no setting.
    if (const std::optional<QString> refused = DriveMessages::apiKeyRejection(body.toUtf8()))
        return *refused;
    const QString plain = leadSentence(status) + QStringLiteral(" (HTTP %1)").arg(status);
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('<')))
        return plain;
    if (trimmed.startsWith(QLatin1Char('{'))) {
        const nlohmann::json parsed = nlohmann::json::parse(trimmed.toStdString(), nullptr, false);
        if (!parsed.is_discarded() && parsed.is_object()) {
            const std::optional<QString> detail = jsonDetail(parsed);
            if (detail && !detail->isEmpty() && !detail->contains(QLatin1Char('<')))
                return plain + QStringLiteral(" — ") + detail->left(160);
            return plain;
        }
    }
    if (!trimmed.contains(QLatin1Char('<')) && trimmed.size() <= 160)
        return plain + QStringLiteral(" — ") + trimmed;
    return plain;
}

PlatformError failed(int status, const QString &body)
{
    return PlatformError::typed(typeName, QStringLiteral("failed"), status, describe(status, body));
}

PlatformError failedWithoutDetail(int status, const QByteArray &body)
{
    const QString text = DriveMessages::apiKeyRejection(body).value_or(describe(status, QString()));
    return PlatformError::typed(typeName, QStringLiteral("failed"), status, text);
}

}

namespace DriveFolderListingError {

PlatformError invalidPageURL()
{
    return PlatformError::typed(typeName, QStringLiteral("invalidPageURL"), 0,
                 QStringLiteral("Não foi possível montar o endereço de uma página da pasta."));
}

PlatformError invalidResponse()
{
    return PlatformError::typed(typeName, QStringLiteral("invalidResponse"), 1,
                 QStringLiteral("O Drive retornou uma página inválida ao listar a pasta."));
}

PlatformError repeatedPageToken()
{
    return PlatformError::typed(typeName, QStringLiteral("repeatedPageToken"), 2,
                 QStringLiteral("O Drive repetiu uma página e a listagem foi interrompida para evitar dados incompletos."));
}

}

QString textPrefix(const QByteArray &bytes, qint64 limit)
{
    const QByteArray prefix = bytes.left(std::max<qint64>(0, limit));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(prefix);
    return decoder.hasError() ? QString() : text;
}

bool isCancellationError(const PlatformError &error)
{
    return error.isTaskCancellation || (error.domain == ErrorDomain::url && error.code == UrlErrorCode::cancelled);
}

bool isRetryableRadurevaVaror(const PlatformError &error)
{
    using SegmentedRadurevaVaror::Case;
    if (needsMoreDiskSpace(error)
        || SegmentedRadurevaVaror::is(error, Case::destinationWriteFailed))
        return false;
    using OneDrive = OneDriveShareError::Case;
    for (OneDrive kind : {OneDrive::apiChanged, OneDrive::notFound, OneDrive::accessDenied, OneDrive::folder,
                          OneDrive::downloadBlocked, OneDrive::notConfigured}) {
        if (OneDriveShareError::is(error, kind))
            return false;
    }
    // A share link that leads to a sign-in page or to no file leads there again.
    using OneDriveLink = OneDriveLinkError::Case;
    for (OneDriveLink kind : {OneDriveLink::requiresPublicLink, OneDriveLink::folder, OneDriveLink::browserLibrary}) {
        if (OneDriveLinkError::is(error, kind))
            return false;
    }
    return !DropboxLink::isHtmlPageError(error);
}

bool isSegmentedProtocolError(const PlatformError &error)
{
    using SegmentedRadurevaVaror::Case;
    return SegmentedRadurevaVaror::is(error, Case::invalidContentRange)
        || SegmentedRadurevaVaror::is(error, Case::checksumMismatch)
        || SegmentedRadurevaVaror::is(error, Case::rangeUnsupported)
        || SegmentedRadurevaVaror::is(error, Case::remoteIdentityChanged);
}

QString radurevaVarorMessage(const PlatformError &error)
{
    if (isDiskFullError(error))
        return QStringLiteral("Espaço insuficiente para gravar o download. Libere espaço ou escolha outro disco.");
    if (error.typeName == DownloadHTTPStatusError::typeName || error.typeName == DownloadValidationError::typeName
        || error.typeName == SegmentedRadurevaVaror::typeName || OneDriveShareError::isOneDriveShareError(error))
        return error.description;
    if (error.domain == ErrorDomain::url)
        return urlErrorMessage(error);
    return error.description;
}
