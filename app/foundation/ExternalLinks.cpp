/*
 * Joins fixed paths to the site's base, and turns configured or caller-given text into a link only
 * after checking its form. The page links are function-local statics handed out by reference. The
 * support and store links are built again on each call and come back empty when a check fails;
 * supportMailURL() builds on supportAddress().
 */
#include "foundation/ExternalLinks.h"

#include "foundation/AppConfig.h"

#include <algorithm>

namespace ExternalLinks {
namespace {

QUrl onWebsite(const char *path)
{
    return QUrl(QString::fromLatin1(websiteBase) + QLatin1String(path));
}

}

const QUrl &googleCredentialsHelpURL()
{
    static const QUrl url = onWebsite("/credenciais-google");
    return url;
}

const QUrl &termsURL()
{
    static const QUrl url = onWebsite("/terms");
    return url;
}

const QUrl &privacyURL()
{
    static const QUrl url = onWebsite("/privacy");
    return url;
}

std::optional<QString> supportAddress()
{
    const QString address = AppConfig::string(AppConfig::supportAddressKey).value_or(QString()).trimmed();
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    // Needs exactly one "@" with text on both sides: in "a@b" it sits at 1, below size - 1 = 2,
    // while "@b", "a@" and "a@b@c" fail. Without an "@" the index is -1 and the first test fails.
    // A "?" is refused because in a mailto link it would begin header fields.
    const bool wellFormed = at > 0 && at == address.lastIndexOf(QLatin1Char('@')) && at < address.size() - 1
        && std::none_of(address.cbegin(), address.cend(), [](QChar character) {
               return character.isSpace() || character == QLatin1Char('?') || character == QLatin1Char('/');
           });
    if (!wellFormed)
        return std::nullopt;
    return address;
}

std::optional<QUrl> supportMailURL()
{
    const std::optional<QString> address = supportAddress();
    if (!address)
        return std::nullopt;
    const QUrl url(QStringLiteral("mailto:") + *address, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> chromeWebStoreURL(const QString &identifier)
{
    constexpr qsizetype identifierLength = 32;
    const bool wellFormed = identifier.size() == identifierLength
        && std::all_of(identifier.cbegin(), identifier.cend(), [](QChar character) {
               return character >= QLatin1Char('a') && character <= QLatin1Char('p');
           });
    if (!wellFormed)
        return std::nullopt;
    const QUrl url(QString::fromLatin1(chromeWebStoreItemBase) + identifier, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

}
