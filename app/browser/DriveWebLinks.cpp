/*
 * Joins the site's root, a path and the percent-encoded id, then adds the resource key when there
 * is one. The root is shared by all callers and guarded by a mutex, so it is read and replaced
 * only under the lock.
 */
#include "browser/DriveWebLinks.h"

#include <QUrlQuery>

#include <mutex>

namespace DriveWebLinks {

namespace {

std::mutex &siteBaseMutex()
{
    static std::mutex mutex;
    return mutex;
}

QUrl &siteBaseStorage()
{
    static QUrl base(QStringLiteral("https://drive.google.com"));
    return base;
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The caller picks the separator: '?' when the key starts the query, '&' in openPage, where id
// already did. Id "a/b" of a folder with key "k 1" ends in /drive/folders/a%2Fb?resourcekey=k%201.
QString resourceKeyQuery(const DriveFile &file, QChar separator)
{
    if (!file.resourceKey || file.resourceKey->isEmpty())
        return QString();
    return separator + QStringLiteral("resourcekey=") + encoded(*file.resourceKey);
}

}

QUrl siteBase()
{
    std::lock_guard lock(siteBaseMutex());
    // Returns a copy made under the lock, so callers hold no reference into the shared value.
    return siteBaseStorage();
}

void setSiteBaseForTesting(const QUrl &base)
{
    std::lock_guard lock(siteBaseMutex());
    siteBaseStorage() = base;
}

QString itemLink(const DriveFile &file)
{
    const QString root = siteBase().toString(QUrl::StripTrailingSlash);
    if (file.isFolder())
        return root + QStringLiteral("/drive/folders/") + encoded(file.id) + resourceKeyQuery(file, QLatin1Char('?'));
    return root + QStringLiteral("/file/d/") + encoded(file.id) + QStringLiteral("/view")
        + resourceKeyQuery(file, QLatin1Char('?'));
}

QUrl openPage(const DriveFile &file)
{
    const QString root = siteBase().toString(QUrl::StripTrailingSlash);
    return QUrl(root + QStringLiteral("/open?id=") + encoded(file.id) + resourceKeyQuery(file, QLatin1Char('&')),
                QUrl::StrictMode);
}

}
