#include "links/PastedLink.h"

#include <QByteArray>

namespace PastedLink {

namespace {

bool isHexDigit(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Characters that never stand literally in a URL's path, query or fragment.
bool mustBeEscaped(char16_t c)
{
    if (c <= 0x20 || c >= 0x7F)
        return true;
    switch (c) {
    case u'"':
    case u'<':
    case u'>':
    case u'\\':
    case u'^':
    case u'`':
    case u'{':
    case u'|':
    case u'}':
        return true;
    default:
        return false;
    }
}

void appendEscaped(QString &out, const QString &piece)
{
    for (const char byte : piece.toUtf8())
        out += QLatin1Char('%') + QString::fromLatin1(QByteArray(1, byte).toHex().toUpper());
}

// The length of a leading "scheme://" (a letter, then letters, digits, "+", "-"
// or "."), 0 when the text does not begin with one.
qsizetype schemePrefixLength(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool other = (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.';
        if (!letter && !(i > 0 && other))
            break;
        ++i;
    }
    return i > 0 && text.mid(i, 3) == QLatin1String("://") ? i + 3 : 0;
}

// Where the authority ends: the first "/", "?" or "#" after the scheme.
qsizetype authorityEnd(const QString &text)
{
    for (qsizetype i = schemePrefixLength(text); i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#'))
            return i;
    }
    return text.size();
}

}

QString encoded(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype rest = authorityEnd(trimmed);
    QString out = trimmed.left(rest);
    out.reserve(trimmed.size() + 16);
    bool inFragment = false;
    for (qsizetype i = rest; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        const char16_t u = c.unicode();
        if (u == u'%' && i + 2 < trimmed.size() && isHexDigit(trimmed.at(i + 1).unicode())
            && isHexDigit(trimmed.at(i + 2).unicode())) {
            out += c;
            continue;
        }
        if (u == u'#') {
            if (inFragment) {
                appendEscaped(out, QStringLiteral("#"));
                continue;
            }
            inFragment = true;
            out += c;
            continue;
        }
        if (u == u'%' || mustBeEscaped(u)) {
            // A letter outside the basic plane comes as a pair; both halves go together.
            if (c.isHighSurrogate() && i + 1 < trimmed.size() && trimmed.at(i + 1).isLowSurrogate()) {
                appendEscaped(out, trimmed.mid(i, 2));
                ++i;
            } else {
                appendEscaped(out, QString(c));
            }
            continue;
        }
        out += c;
    }
    return out;
}

std::optional<QUrl> components(const QString &text, Scheme scheme)
{
    QString link = encoded(text);
    if (scheme == Scheme::httpsWhenMissing && schemePrefixLength(link) == 0)
        link.prepend(QStringLiteral("https://"));
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

}
