#include "links/SharedLinkPage.h"

#include "links/SharedLinkHeaders.h"
#include "platform/http/ContentRange.h"

#include <array>

namespace SharedLinkPage {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// `text` from `at` with blanks skipped.
qsizetype afterBlanks(QByteArrayView text, qsizetype at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

bool startsWithNoCase(QByteArrayView text, qsizetype at, QByteArrayView prefix)
{
    return text.size() - at >= prefix.size() && text.sliced(at, prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

bool isWebPageName(const QString &name)
{
    const QString lower = name.toLower();
    return lower.endsWith(QLatin1String(".htm")) || lower.endsWith(QLatin1String(".html"));
}

// The name the file goes by: the one the answer offers, else the link's own.
QString fileNameOf(const QUrl &requested, const SharedLinkHead &head)
{
    if (const std::optional<QString> offered = SharedLinkHeaders::contentDispositionFilename(
            SharedLinkHeaders::headerText(head.headers, "Content-Disposition")))
        return *offered;
    return requested.path().section(QLatin1Char('/'), -1);
}

bool carriesFileStart(const SharedLinkHead &head)
{
    if (head.status == 200)
        return true;
    if (head.status != 206)
        return false;
    const std::optional<ContentRange> range = parseContentRange(head.headers.valueOr("Content-Range"));
    return range && range->start == 0;
}

}

bool headShowsPage(const SharedLinkHead &head)
{
    const QString mimeType =
        SharedLinkHeaders::mimeTypeFromContentType(SharedLinkHeaders::headerText(head.headers, "Content-Type"));
    const bool attachment =
        QString::fromLatin1(head.headers.valueOr("Content-Disposition")).trimmed().toLower().startsWith(QLatin1String("attachment"));
    return (mimeType == QLatin1String("text/html") || mimeType == QLatin1String("application/xhtml+xml")) && !attachment;
}

bool needsBodyStart(const QUrl &requested, const SharedLinkHead &head)
{
    const std::optional<QString> type = SharedLinkHeaders::headerText(head.headers, "Content-Type");
    if (type && !type->trimmed().isEmpty())
        return false;
    return carriesFileStart(head) && !isWebPageName(fileNameOf(requested, head));
}

bool startsAsHtmlDocument(QByteArrayView start)
{
    static constexpr std::array<QByteArrayView, 4> documentStarts{"<!doctype html", "<html", "<head", "<body"};
    qsizetype at = start.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        at = afterBlanks(start, at);
        if (!start.sliced(at).startsWith("<!--"))
            break;
        const qsizetype end = start.indexOf("-->", at + 4);
        if (end < 0)
            return false;
        at = end + 3;
    }
    for (const QByteArrayView opening : documentStarts) {
        if (!startsWithNoCase(start, at, opening))
            continue;
        const qsizetype next = at + opening.size();
        return next < start.size() && (isBlank(start[next]) || start[next] == '>' || start[next] == '/');
    }
    return false;
}

}
