#include "platform/http/GoogleEndpoints.h"

#include "platform/http/UrlPolicy.h"

#include <QByteArray>

#include <mutex>
#include <optional>

namespace {

std::mutex g_mutex;
std::optional<GoogleEndpoints> g_override;
bool g_environmentRead = false;

QUrl under(const QUrl &root, const QString &path)
{
    QString base = root.toString();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    return QUrl(tail.isEmpty() ? base : base + QLatin1Char('/') + tail);
}

void allowLoopbackHttpFor(const GoogleEndpoints &endpoints)
{
    const QUrl &url = endpoints.driveApi;
    if (url.scheme() == QLatin1String("http") && UrlPolicy::isLoopbackHost(url.host().toUtf8()))
        UrlPolicy::setLoopbackHttpAllowed(true);
}

}

QUrl GoogleEndpoints::drive(const QString &path) const
{
    return under(driveApi, path);
}

QUrl GoogleEndpoints::upload(const QString &path) const
{
    return under(driveUpload, path);
}

GoogleEndpoints GoogleEndpoints::production()
{
    return {
        QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/auth")),
        QUrl(QStringLiteral("https://oauth2.googleapis.com/token")),
        QUrl(QStringLiteral("https://www.googleapis.com/oauth2/v2/userinfo")),
        QUrl(QStringLiteral("https://www.googleapis.com/drive/v3")),
        QUrl(QStringLiteral("https://www.googleapis.com/upload/drive/v3")),
    };
}

GoogleEndpoints GoogleEndpoints::forBase(const QUrl &base)
{
    return {
        under(base, QStringLiteral("o/oauth2/auth")),
        under(base, QStringLiteral("token")),
        under(base, QStringLiteral("oauth2/v2/userinfo")),
        under(base, QStringLiteral("drive/v3")),
        under(base, QStringLiteral("upload/drive/v3")),
    };
}

GoogleEndpoints GoogleEndpoints::current()
{
    std::lock_guard lock(g_mutex);
    if (!g_environmentRead) {
        g_environmentRead = true;
        const QByteArray base = qgetenv("KOVI_GOOGLE_ENDPOINT_BASE");
        if (!g_override && !base.isEmpty()) {
            g_override = forBase(QUrl::fromEncoded(base));
            allowLoopbackHttpFor(*g_override);
        }
    }
    return g_override.value_or(production());
}

void GoogleEndpoints::setOverride(const GoogleEndpoints &endpoints)
{
    std::lock_guard lock(g_mutex);
    g_environmentRead = true;
    g_override = endpoints;
    allowLoopbackHttpFor(endpoints);
}

void GoogleEndpoints::clearOverride()
{
    std::lock_guard lock(g_mutex);
    g_environmentRead = true;
    g_override.reset();
}
