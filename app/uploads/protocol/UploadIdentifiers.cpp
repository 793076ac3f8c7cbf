#include "uploads/protocol/UploadIdentifiers.h"

#include "platform/Sha256Digest.h"
#include "uploads/protocol/DriveInputRules.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QStringDecoder>

namespace UploadIdentifiers {

namespace {

// Standard Base64 with its padding and nothing else: no white space, no URL
// alphabet, no missing "=".
std::optional<QByteArray> strictBase64(const QString &text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')
                             || u == u'+' || u == u'/' || u == u'=';
        if (!allowed)
            return std::nullopt;
    }
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Padding only at the end, and the text must be what encoding the bytes gives.
    if (decoded.decoded.toBase64() != text.toLatin1())
        return std::nullopt;
    return decoded.decoded;
}

QString extensionOf(const QString &filePath)
{
    const QString name = QFileInfo(filePath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

}

QString sha256HexDigest(const QByteArray &bytes)
{
    return Sha256Digest::hexOf(bytes);
}

QString makeUploadKey(const QUuid &taskID, const QString &scope, const LocalFileIdentity &identity)
{
    const QString identityText = QString::number(identity.size) + QLatin1Char('|')
                                 + QString::number(identity.modificationTimeNanoseconds.value_or(-1)) + QLatin1Char('|')
                                 + identity.quickFingerprint;
    const QString source = taskID.toString(QUuid::WithoutBraces).toLower() + QLatin1Char('|') + scope + QLatin1Char('|')
                           + identityText;
    return sha256HexDigest(source.toUtf8());
}

QString mimeType(const QString &filePath)
{
    const QString extension = extensionOf(filePath).toLower();
    if (extension.isEmpty())
        return genericMimeType;
    static const QMimeDatabase database;
    const QList<QMimeType> matches = database.mimeTypesForFileName(QStringLiteral("arquivo.") + extension);
    for (const QMimeType &type : matches) {
        if (type.isValid() && !type.isDefault() && !type.name().startsWith(QLatin1String("inode/")))
            return type.name();
    }
    return genericMimeType;
}

QString MultipartResumeMarker::encode() const
{
    const std::string identityJson = localFileIdentity.toJson().dump();
    return markerPrefix + createID + QLatin1Char(':') + QString::fromLatin1(fileName.toUtf8().toBase64())
           + QLatin1Char(':')
           + QString::fromLatin1(QByteArray::fromStdString(identityJson).toBase64());
}

std::optional<MultipartResumeMarker> MultipartResumeMarker::parse(const std::optional<QString> &text)
{
    if (!text || !text->startsWith(markerPrefix))
        return std::nullopt;
    const QString rest = text->mid(markerPrefix.size());
    // At most two splits: a third ":" stays in the last piece and spoils its Base64.
    const qsizetype first = rest.indexOf(QLatin1Char(':'));
    if (first < 0)
        return std::nullopt;
    const qsizetype second = rest.indexOf(QLatin1Char(':'), first + 1);
    if (second < 0)
        return std::nullopt;
    MultipartResumeMarker marker;
    marker.createID = rest.left(first);
    if (marker.createID.isEmpty() || !DriveInputRules::isValidDriveID(marker.createID))
        return std::nullopt;

    const auto nameBytes = strictBase64(rest.mid(first + 1, second - first - 1));
    if (!nameBytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    marker.fileName = utf8(*nameBytes);
    if (utf8.hasError() || marker.fileName.isEmpty())
        return std::nullopt;

    const auto identityBytes = strictBase64(rest.mid(second + 1));
    if (!identityBytes)
        return std::nullopt;
    const nlohmann::json identity =
        nlohmann::json::parse(identityBytes->constBegin(), identityBytes->constEnd(), nullptr, false);
    if (!identity.is_object())
        return std::nullopt;
    try {
        marker.localFileIdentity = LocalFileIdentity::fromJson(identity);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return marker;
}

}
