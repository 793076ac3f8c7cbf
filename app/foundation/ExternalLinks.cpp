#include "foundation/ExternalLinks.h"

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

const QUrl &supportMailURL()
{
    static const QUrl url(QStringLiteral("mailto:") + QLatin1String(supportAddress));
    return url;
}

const QUrl &supportURL()
{
    return supportMailURL();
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
