/*
 * Splits a URL reference with one regular expression and then checks each piece against its own
 * set of allowed characters, refusing the whole text at the first misfit. parse takes the
 * authority apart by hand into user info, host and port, because where a colon or "@" stands
 * decides what it means. Nothing is decoded or repaired on the way, so the parts are exact slices
 * of the input; decodedHost decodes later, on request.
 */
#include "social/UrlReference.h"

#include <QByteArray>
#include <QRegularExpression>

namespace {

bool isUrlUnreserved(QChar c)
{
    // Only ASCII letters and digits count, which QChar::isLetter would not ensure: an accented or
    // Cyrillic letter must come as percent escapes.
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
        || u == '_' || u == '~';
}

bool isUrlSubDelimiter(QChar c)
{
    return QStringLiteral("!$&'()*+,;=").contains(c);
}

bool isUrlHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F');
}

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a
// well-formed percent escape.
bool consistsOfUrlCharacters(const QString &text, const QString &extra)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('%')) {
            // Both digits must exist before they are read: in "a%4" the escape starts at 1 and 1 +
            // 2 reaches the size 3, so it is refused, while "a%41" has size 4 and passes.
            if (i + 2 >= text.size())
                return false;
            if (!isUrlHexDigit(text.at(i + 1)) || !isUrlHexDigit(text.at(i + 2)))
                return false;
            i += 2;
            continue;
        }
        if (!isUrlUnreserved(c) && !isUrlSubDelimiter(c) && !extra.contains(c))
            return false;
    }
    return true;
}

bool isValidUrlScheme(const QString &scheme)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9+.\\-]*$"));
    return pattern.match(scheme).hasMatch();
}

bool isPortDigits(const QString &text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

}

std::optional<UrlReference> UrlReference::parse(const QString &text)
{
    // RFC 3986, Appendix B.
    static const QRegularExpression splitter(
        QStringLiteral("^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\\?([^#]*))?(#(.*))?$"),
        QRegularExpression::DotMatchesEverythingOption);
    // The outer groups 3, 6 and 8 tell a part that is present but empty from one that is absent:
    // "a?" gives an empty query, "a" gives none, since the start of an unmatched group is -1.
    const QRegularExpressionMatch match = splitter.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    UrlReference reference;
    if (match.capturedStart(2) >= 0) {
        reference.scheme = match.captured(2);
        if (!isValidUrlScheme(*reference.scheme))
            return std::nullopt;
    }
    if (match.capturedStart(3) >= 0) {
        QString authority = match.captured(4);
        reference.authority = authority;
        // The last "@" ends the user info, so in "a@b@c" the user info is "a@b", which the check
        // then refuses because a bare "@" is not allowed there.
        const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            reference.userInfo = authority.left(at);
            if (!consistsOfUrlCharacters(*reference.userInfo, QStringLiteral(":")))
                return std::nullopt;
            authority = authority.mid(at + 1);
        }
        QString host = authority;
        // An address in brackets holds colons of its own, so the port may only be looked for after
        // the "]": "[::1]:80" gives the host "[::1]", brackets kept, and the port "80".
        if (host.startsWith(QLatin1Char('['))) {
            const qsizetype close = host.indexOf(QLatin1Char(']'));
            if (close < 0)
                return std::nullopt;
            const QString rest = host.mid(close + 1);
            if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            if (!rest.isEmpty())
                reference.port = rest.mid(1);
            host = host.left(close + 1);
            if (!consistsOfUrlCharacters(host.mid(1, host.size() - 2), QStringLiteral(":")))
                return std::nullopt;
        } else {
            // Splitting at the last colon leaves any earlier one in the host, where it is refused:
            // "a:b:80" fails, "a:80" passes.
            const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
            if (colon >= 0) {
                reference.port = host.mid(colon + 1);
                host = host.left(colon);
            }
            if (!consistsOfUrlCharacters(host, QString()))
                return std::nullopt;
        }
        if (reference.port && !isPortDigits(*reference.port))
            return std::nullopt;
        reference.host = host;
    }
    reference.path = match.captured(5);
    if (!consistsOfUrlCharacters(reference.path, QStringLiteral(":@/")))
        return std::nullopt;
    // Without an authority, a path that begins with "//" would read as one.
    if (!reference.authority && reference.path.startsWith(QLatin1String("//")))
        return std::nullopt;
    // A reference without a scheme cannot have ":" in its first segment.
    if (!reference.scheme && !reference.authority
        && reference.path.section(QLatin1Char('/'), 0, 0).contains(QLatin1Char(':')))
        return std::nullopt;
    if (match.capturedStart(6) >= 0) {
        reference.query = match.captured(7);
        if (!consistsOfUrlCharacters(*reference.query, QStringLiteral(":@/?")))
            return std::nullopt;
    }
    if (match.capturedStart(8) >= 0) {
        reference.fragment = match.captured(9);
        if (!consistsOfUrlCharacters(*reference.fragment, QStringLiteral(":@/?")))
            return std::nullopt;
    }
    return reference;
}

std::optional<QString> UrlReference::decodedHost() const
{
    if (!host)
        return std::nullopt;
    // The result can hold characters that parse would refuse, such as "a/b" from "a%2Fb", so it is
    // for comparing hosts and not for building a URL again. The escaped bytes are read as UTF-8:
    // "%C3%A9" becomes one letter.
    return QString::fromUtf8(QByteArray::fromPercentEncoding(host->toUtf8()));
}
