/*
 * Turns a user's text into an encoded http or https address, or into a reason for refusing it.
 * parse() takes the whole decision in a fixed order: trim, refuse an empty text or a leading "-",
 * complete the scheme, percent-encode, split, then check scheme and host. validate() and
 * refusalMessage() both run it; the first reduces a refusal to a breadcrumb, the second to a
 * sentence for the user. Nothing is kept between calls, so the reason is worked out again from the
 * same text.
 */
#include "social/MediaUrlValidation.h"

#include "foundation/HandledErrorReporter.h"
#include "foundation/SocialPlatform.h"
#include "social/UrlReference.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringList>

namespace {

// Characters that percent-encoding leaves alone: those allowed in a URL's path
// or query, plus "#" (a fragment survives) and "%" (a text already encoded is
// not encoded twice).
bool isMediaUrlUnencoded(char32_t c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // The range test has to come first: the cast to char would fold a larger code point onto an
    // ASCII one, so that U+012F would pass as 0x2F, "/".
    return c < 0x80 && QByteArrayView("!$&'()*+,-./:;=?@_~#%").contains(static_cast<char>(c));
}

// Nothing when the text holds a lone surrogate (it has no UTF-8 form).
std::optional<QString> mediaUrlPercentEncoded(const QString &text)
{
    QString encoded;
    encoded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        char32_t scalar = c.unicode();
        qsizetype width = 1;
        // A character beyond U+FFFF takes two UTF-16 units, which must be encoded together as one
        // code point.
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return std::nullopt;
            scalar = QChar::surrogateToUcs4(c, text.at(i + 1));
            width = 2;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
        if (isMediaUrlUnencoded(scalar)) {
            encoded.append(c);
            continue;
        }
        // Each UTF-8 byte becomes one escape: "é" has the bytes C3 A9 and gives "%C3%A9". The cast
        // to uchar keeps such bytes from turning negative, and the padding makes a tab "%09" and
        // not "%9".
        const QByteArray bytes = text.mid(i, width).toUtf8();
        for (const char byte : bytes)
            encoded.append(QLatin1Char('%') + QString::number(static_cast<uchar>(byte), 16).toUpper().rightJustified(2, QLatin1Char('0')));
        // The loop itself adds one, so this skips only the second half of a surrogate pair.
        i += width - 1;
    }
    return encoded;
}

// The text to check: as written when it has a scheme; "https:" before a text
// that begins with "//"; "https://" before a text that is a link all the same
// (SocialPlatforms::looksLikeLinkWithoutScheme); else as written.
QString mediaUrlCandidate(const QString &trimmed)
{
    if (trimmed.contains(QLatin1String("://")))
        return trimmed;
    if (trimmed.startsWith(QLatin1String("//")))
        return QStringLiteral("https:") + trimmed;
    if (SocialPlatforms::looksLikeLinkWithoutScheme(trimmed))
        return QStringLiteral("https://") + trimmed;
    return trimmed;
}

std::optional<QString> lowercasedHost(const std::optional<QString> &text)
{
    return text ? std::optional<QString>(text->toLower()) : std::nullopt;
}

}

QString MediaURLRejection::logWord() const
{
    // There is no default, so a compiler that checks enum switches can point out a reason added
    // later. `malformed` leaves through the final return.
    switch (reason) {
    case Reason::empty:
        return QStringLiteral("empty");
    case Reason::looksLikeFlag:
        return QStringLiteral("looksLikeFlag");
    case Reason::unsupportedScheme:
        return QStringLiteral("unsupportedScheme");
    case Reason::missingHost:
        return QStringLiteral("missingHost");
    case Reason::malformed:
        break;
    }
    return QStringLiteral("malformed");
}

namespace MediaUrlValidation {

std::variant<QString, MediaURLRejection> parse(const QString &text)
{
    using Reason = MediaURLRejection::Reason;
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return MediaURLRejection{Reason::empty, std::nullopt};
    if (trimmed.startsWith(QLatin1Char('-')))
        return MediaURLRejection{Reason::looksLikeFlag, std::nullopt};

    const QString candidate = mediaUrlCandidate(trimmed);
    // A text with a lone surrogate cannot be encoded and goes on as it is; UrlReference::parse
    // then decides about it.
    const QString encoded = mediaUrlPercentEncoded(candidate).value_or(candidate);
    const std::optional<UrlReference> reference = UrlReference::parse(encoded);
    // The guess is made from the text before encoding, so the host stays readable in the message.
    if (!reference)
        return MediaURLRejection{Reason::malformed, hostGuess(candidate)};

    const QString scheme = reference->scheme.value_or(QString()).toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return MediaURLRejection{Reason::unsupportedScheme, lowercasedHost(reference->decodedHost())};
    const std::optional<QString> host = reference->decodedHost();
    if (!host || host->isEmpty())
        return MediaURLRejection{Reason::missingHost, std::nullopt};
    // The whole encoded text is returned, not one rebuilt from its parts, so query, fragment and
    // letter case stay as they were typed.
    return encoded;
}

std::optional<QString> validate(const QString &text)
{
    const std::variant<QString, MediaURLRejection> parsed = parse(text);
    if (const QString *address = std::get_if<QString>(&parsed))
        return *address;
    // parse() returns one of two types, so once the address is ruled out this std::get cannot
    // throw.
    const MediaURLRejection &rejection = std::get<MediaURLRejection>(parsed);
    CrashBreadcrumb breadcrumb;
    breadcrumb.level = ReportLevel::info;
    breadcrumb.category = QStringLiteral("social-download");
    // The host comes from the user's text, so the finished message goes through redact() before it
    // is recorded.
    breadcrumb.message = HandledErrorReporter::redact(QStringLiteral("Media URL rejected: reason=") + rejection.logWord()
                                                      + QStringLiteral(" host=")
                                                      + rejection.host.value_or(QStringLiteral("none")));
    CrashReporter::shared().addBreadcrumb(std::move(breadcrumb));
    return std::nullopt;
}

std::optional<QString> hostGuess(const QString &text)
{
    const QString afterScheme = text.split(QStringLiteral("://")).constLast();
    static const QRegularExpression separators(QStringLiteral("[/?#]"));
    const QStringList pieces = afterScheme.split(separators, Qt::SkipEmptyParts);
    // A text made only of separators, such as "///", leaves no pieces.
    if (pieces.isEmpty() || pieces.constFirst().isEmpty())
        return std::nullopt;
    return pieces.constFirst().left(80).toLower();
}

QString rejectionMessage(const MediaURLRejection &rejection)
{
    using Reason = MediaURLRejection::Reason;
    // Empty without a host, so the sentences join either way: "Link inválido (example.com).
    // Confira..." or "Link inválido. Confira...".
    const QString hostPart = rejection.host ? QStringLiteral(" (") + *rejection.host + QLatin1Char(')') : QString();
    switch (rejection.reason) {
    case Reason::empty:
        return QStringLiteral("Cole um link de vídeo para baixar.");
    case Reason::unsupportedScheme:
        return QStringLiteral("Link não suportado") + hostPart
            + QStringLiteral(": use um endereço que comece com http ou https.");
    case Reason::missingHost:
        return QStringLiteral("Link inválido: falta o site no endereço.");
    case Reason::looksLikeFlag:
    case Reason::malformed:
        break;
    }
    return QStringLiteral("Link inválido") + hostPart + QStringLiteral(". Confira se copiou o endereço inteiro.");
}

QString refusalMessage(const QString &text)
{
    // Calls parse() and not validate(), so asking for the message leaves no second breadcrumb.
    const std::variant<QString, MediaURLRejection> parsed = parse(text);
    if (const MediaURLRejection *rejection = std::get_if<MediaURLRejection>(&parsed))
        return rejectionMessage(*rejection);
    return QStringLiteral("URL inválida ou não suportada.");
}

}
