/*
 * Decides how a preview is requested, how large it may be and how it is shown, keeping no state
 * between calls. previewSource gives the address and, for exports, a file name; safeExtension cuts
 * a title down to a short suffix, and road turns that suffix into a way of showing. roadByContent
 * serves files without a usable suffix. The extension sets are allow lists, so whatever they do
 * not name ends at Road::folder.
 */
#include "browser/PreviewRules.h"

#include <QImageReader>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>

namespace PreviewRules {

namespace {

const QSet<QString> &imageExtensions()
{
    static const QSet<QString> set = {"png", "jpg", "jpeg", "gif", "bmp", "webp"};
    return set;
}

const QSet<QString> &textExtensions()
{
    static const QSet<QString> set = {"txt", "md", "csv", "tsv", "log", "json"};
    return set;
}

// Formats whose usual applications show data and run nothing of it.
const QSet<QString> &inertDocumentExtensions()
{
    static const QSet<QString> set = {
        "doc", "docx", "xls", "xlsx", "ppt", "pptx", "odt", "ods", "odp", "rtf",
        "mp3", "m4a", "wav", "flac", "ogg", "opus", "mp4", "m4v", "mov", "mkv", "webm", "avi",
    };
    return set;
}

}

Source previewSource(const DriveFile &file, const QUrl &driveApiRoot)
{
    struct Export {
        const char *nativeType;
        const char *exportType;
        const char *extension;
    };
    static const Export exports[] = {
        {"application/vnd.google-apps.document", "application/pdf", ".pdf"},
        {"application/vnd.google-apps.spreadsheet",
         "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
        {"application/vnd.google-apps.presentation",
         "application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
        {"application/vnd.google-apps.drawing", "image/png", ".png"},
    };
    // Stripping the trailing slash avoids a double one, and encoding the id keeps a slash or
    // question mark in it from changing the path or the query.
    const QString root = driveApiRoot.toString(QUrl::StripTrailingSlash) + QStringLiteral("/files/")
        + QString::fromLatin1(QUrl::toPercentEncoding(file.id));
    // A document named Plan matches the first row: it is requested as
    // /export?mimeType=application/pdf and named Plan.pdf. A type outside the table is downloaded
    // as stored, with alt=media.
    for (const Export &entry : exports) {
        if (file.mimeType == QLatin1String(entry.nativeType))
            return {QUrl(root + QStringLiteral("/export?mimeType=") + QString::fromLatin1(entry.exportType)),
                    file.name + QLatin1String(entry.extension)};
    }
    return {QUrl(root + QStringLiteral("?alt=media")), std::nullopt};
}

std::optional<QByteArray> resourceKeyHeader(const DriveFile &file)
{
    if (!file.resourceKey || file.resourceKey->isEmpty())
        return std::nullopt;
    // The id is checked along with the key. Bytes of non-ASCII characters fail whether char is
    // signed (negative, so below 0x21) or unsigned (above 0x7e).
    const QByteArray value = (file.id + QLatin1Char('/') + *file.resourceKey).toUtf8();
    // A key with a line break or a comma would forge headers or extra keys.
    for (char c : value)
        if (c < 0x21 || c > 0x7e || c == ',')
            return std::nullopt;
    return value;
}

bool declaredSizeFits(const std::optional<QString> &size)
{
    if (!size)
        return true;
    // The cap is inclusive: 262144000 passes and 262144001 does not.
    const std::optional<qint64> bytes = parseDriveInteger(*size);
    return !bytes || *bytes <= maxPreviewBytes;
}

bool contentLengthFits(const std::optional<QByteArray> &contentLength)
{
    if (!contentLength)
        return true;
    const std::optional<qint64> bytes = parseDriveInteger(QString::fromLatin1(contentLength->trimmed()));
    // A length the server garbled bounds nothing; the stream cap still holds.
    return !bytes || *bytes <= maxPreviewBytes;
}

QString safeExtension(const QString &title)
{
    // Only the part after the last slash counts, so "v1.2/notes" has no extension.
    const qsizetype slash = title.lastIndexOf(QLatin1Char('/'));
    const QString last = slash >= 0 ? title.mid(slash + 1) : title;
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // "archive.tar.GZ" gives "gz". A title ending in a dot leaves an empty string, which the
    // pattern rejects because it wants at least one character.
    const QString extension = last.mid(dot + 1);
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9]{1,16}$"));
    return allowed.match(extension).hasMatch() ? extension.toLower() : QString();
}

Road road(const QString &extension)
{
    // Lowered here too, so a caller may pass an extension in any case.
    const QString lower = extension.toLower();
    if (imageExtensions().contains(lower))
        return Road::image;
    if (lower == QLatin1String("pdf"))
        return Road::pdf;
    if (textExtensions().contains(lower))
        return Road::text;
    if (inertDocumentExtensions().contains(lower))
        return Road::document;
    // Reached by an empty extension as well as by sh, desktop, html or svg, which are in none of
    // the sets.
    return Road::folder;
}

Road roadByContent(const QString &path)
{
    // MatchContent looks at the bytes and ignores the file name, which has no usable extension
    // when this is called from the download.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchContent);
    if (type.name() == QLatin1String("application/pdf"))
        return Road::pdf;
    // The MIME name alone is not enough: Qt must also have a reader that recognises the file, or
    // the viewer could not draw it.
    if (type.name().startsWith(QLatin1String("image/")) && !QImageReader::imageFormat(path).isEmpty())
        return Road::image;
    // Exact match only, so a more specific type such as text/html goes to the folder.
    if (type.name() == QLatin1String("text/plain"))
        return Road::text;
    return Road::folder;
}

}
