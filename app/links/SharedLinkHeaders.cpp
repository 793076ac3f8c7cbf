#include "links/SharedLinkHeaders.h"

#include "links/LocalNames.h"

#include <QMimeDatabase>
#include <QStringDecoder>
#include <QUrl>

#include <cctype>

namespace SharedLinkHeaders {

namespace {

const QString octetStream = QStringLiteral("application/octet-stream");

// The text after the last "." of the last path component; empty when none.
QString pathExtension(const QString &name)
{
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

// Percent-decoding that fails on a malformed escape instead of keeping it, and on
// bytes that are not UTF-8.
std::optional<QString> strictPercentDecoded(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QByteArray decoded;
    decoded.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '%') {
            decoded.append(bytes[i]);
            continue;
        }
        if (i + 2 >= bytes.size() || !std::isxdigit(static_cast<unsigned char>(bytes[i + 1]))
            || !std::isxdigit(static_cast<unsigned char>(bytes[i + 2])))
            return std::nullopt;
        decoded.append(static_cast<char>(QByteArray::fromHex(bytes.mid(i + 1, 2)).at(0)));
        i += 2;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString result = utf8.decode(decoded);
    if (utf8.hasError())
        return std::nullopt;
    return result;
}

}

QString sanitizedSharedFileName(const QString &name, const QString &fallback)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return fallback;
    QStringList pieces;
    QString piece;
    for (const QChar c : trimmed) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    const QString joined = pieces.join(QLatin1Char('-'));
    if (joined.isEmpty())
        return fallback;
    // The queue's rules: the name leaves the preview as the file's local name.
    return sanitizedFileName(joined, fallback);
}

QString mimeTypeFromContentType(const std::optional<QString> &contentType)
{
    if (!contentType)
        return octetStream;
    const QStringList pieces = contentType->split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return octetStream;
    const QString type = pieces.first().trimmed().toLower();
    return type.isEmpty() ? octetStream : type;
}

QString refinedMimeType(const QString &name, const QString &mimeType)
{
    if (mimeType != octetStream)
        return mimeType;
    const QString extension = pathExtension(name);
    if (extension.isEmpty())
        return mimeType;
    // Matched by the name's pattern only: the file is not on disk to look into.
    static thread_local QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x.") + extension);
    for (const QMimeType &type : types) {
        if (type.isValid() && !type.isDefault() && !type.name().isEmpty())
            return type.name();
    }
    return mimeType;
}

QString preferredExtension(const QString &mimeType)
{
    static thread_local QMimeDatabase database;
    const QMimeType type = database.mimeTypeForName(mimeType);
    if (!type.isValid() || type.isDefault())
        return {};
    return type.preferredSuffix();
}

QString unquotedHeaderValue(const QString &value)
{
    const QString trimmed = value.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(QLatin1Char('"')) && trimmed.endsWith(QLatin1Char('"')))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

std::optional<QString> contentDispositionFilename(const std::optional<QString> &value)
{
    if (!value)
        return std::nullopt;
    QStringList pieces;
    for (const QString &piece : value->split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces.append(trimmed);
    }
    const auto valueOf = [](const QString &piece) {
        return unquotedHeaderValue(piece.mid(piece.indexOf(QLatin1Char('=')) + 1));
    };
    for (const QString &piece : pieces) {
        if (!piece.toLower().startsWith(QLatin1String("filename*=")))
            continue;
        const QString extended = valueOf(piece);
        const qsizetype marks = extended.lastIndexOf(QLatin1String("''"));
        const QString encoded = marks < 0 ? extended : extended.mid(marks + 2);
        const std::optional<QString> decoded = strictPercentDecoded(encoded);
        if (decoded && !decoded->isEmpty())
            return decoded;
        if (!encoded.isEmpty())
            return encoded;
        break;
    }
    for (const QString &piece : pieces) {
        if (!piece.toLower().startsWith(QLatin1String("filename=")))
            continue;
        const QString plain = valueOf(piece);
        if (plain.isEmpty())
            return std::nullopt;
        return plain;
    }
    return std::nullopt;
}

std::optional<QString> headerText(const HttpHeaders &headers, const QByteArray &name)
{
    const std::optional<QByteArray> raw = headers.value(name);
    if (!raw)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(*raw);
    if (utf8.hasError())
        return QString::fromLatin1(*raw);
    return text;
}

}
