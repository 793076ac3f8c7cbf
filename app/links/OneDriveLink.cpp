/*
 * Turns pasted text into share-link addresses and judges what such an address answers.
 * normalizeOneDriveURL holds the checks on scheme, credentials, port and host, then rewrites the
 * query. resolveOneDriveLink uses it purely as a gate and builds its own result from the text
 * again, because the normalised form already carries "download=1" and perhaps another path.
 * fetchSharedLinkResponse produces the SharedLinkHead that validateSharedLinkResponse judges;
 * neither calls the other, so the caller joins them. Nothing is remembered between calls.
 */
#include "links/OneDriveLink.h"

#include "links/LinkHosts.h"
#include "links/LinkQueryItems.h"
#include "links/OneDriveLinkError.h"
#include "links/PastedLink.h"
#include "links/SharedLinkPage.h"
#include "platform/http/HttpSession.h"

#include <QStringList>

#include <algorithm>

namespace {

const QStringList removedItems{QStringLiteral("download"), QStringLiteral("web")};

// The text as URL components: "https://" in front when it has no scheme.
std::optional<QUrl> componentsOf(const QString &text)
{
    return PastedLink::components(text, PastedLink::Scheme::httpsWhenMissing);
}

bool isOneDriveOrSharePointHost(const QString &host)
{
    // Expects a lower-case host. The dot in front of the SharePoint domain makes the match end at
    // a label boundary, so a longer domain that merely ends in the same letters is refused, as is
    // the bare domain.
    return host == LinkHosts::oneDriveShortLink || host == LinkHosts::oneDriveConsumerWeb
        || host.endsWith(QLatin1Char('.') + LinkHosts::sharePointOnline);
}

}

std::optional<QUrl> normalizeOneDriveURL(const QString &text)
{
    std::optional<QUrl> parsed = componentsOf(text);
    if (!parsed)
        return std::nullopt;
    QUrl url = *parsed;
    const QString host = url.host().toLower();
    const QString scheme = url.scheme().toLower();
    if (host.isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    // User name and password are both empty in an authority such as ":@host", so the separator is
    // looked for too.
    if (!url.userName().isEmpty() || !url.password().isEmpty() || url.userInfo().contains(QLatin1Char(':')))
        return std::nullopt;
    // port() is -1 when the text names none. An explicit 80 is refused even with http, since the
    // scheme becomes https below and the port would stay.
    if (url.port() != -1 && url.port() != 443)
        return std::nullopt;
    if (!isOneDriveOrSharePointHost(host))
        return std::nullopt;

    QList<LinkQueryItems::Item> items = LinkQueryItems::of(url);
    const QString path = url.path(QUrl::FullyEncoded);
    // A bare host points at nothing, but a query without a path is enough: a consumer link may
    // carry its id there.
    if ((path.isEmpty() || path == QLatin1String("/")) && items.isEmpty())
        return std::nullopt;

    url.setScheme(QStringLiteral("https"));
    url.setFragment(QString());
    // Removed before the new item is appended, so the two cannot contradict: "download=0&e=x" ends
    // as "e=x&download=1".
    items = LinkQueryItems::without(items, removedItems);

    if (host == LinkHosts::oneDriveConsumerWeb) {
        // The resource's id: "resid" when it carries a value, else "id".
        std::optional<LinkQueryItems::Item> source;
        for (const LinkQueryItems::Item &item : items) {
            if (item.name.toLower() == QLatin1String("resid")) {
                if (item.value)
                    source = item;
                break;
            }
        }
        if (!source) {
            for (const LinkQueryItems::Item &item : items) {
                if (item.name.toLower() == QLatin1String("id")) {
                    source = item;
                    break;
                }
            }
        }
        // "?id=A1&cid=2" becomes "/download?cid=2&resid=A1&download=1". Without a non-empty id the
        // path stays as it was typed.
        if (source && source->value && !source->value->isEmpty()) {
            items = LinkQueryItems::without(items, {QStringLiteral("id")});
            const bool hasResid = std::any_of(items.cbegin(), items.cend(), [](const LinkQueryItems::Item &item) {
                return item.name.toLower() == QLatin1String("resid");
            });
            if (!hasResid)
                items.append(LinkQueryItems::make(QStringLiteral("resid"), *source->value));
            url.setPath(QStringLiteral("/download"));
        }
    }
    items.append(LinkQueryItems::make(QStringLiteral("download"), QStringLiteral("1")));
    url = LinkQueryItems::withItems(url, items);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> resolveOneDriveLink(const QString &text)
{
    // Only the verdict counts here; the normalised address is dropped.
    if (!normalizeOneDriveURL(text))
        return std::nullopt;
    std::optional<QUrl> parsed = componentsOf(text);
    if (!parsed || parsed->host().isEmpty())
        return std::nullopt;
    QUrl url = *parsed;
    const QString host = url.host().toLower();
    // SharePoint hosts pass the gate above and are turned away here.
    if (host != LinkHosts::oneDriveShortLink && host != LinkHosts::oneDriveConsumerWeb)
        return std::nullopt;
    url.setScheme(QStringLiteral("https"));
    url.setFragment(QString());
    url = LinkQueryItems::withItems(url, LinkQueryItems::without(LinkQueryItems::of(url), removedItems));
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<PlatformError> validateSharedLinkResponse(const SharedLinkHead &head)
{
    // The status is judged before the host, so a sign-in page that answers 403 is reported as
    // unavailable with 403, while one that answers 200 falls to the next check.
    if (head.status < 200 || head.status > 299)
        return OneDriveLinkError::unavailable(head.status);
    const QString host = head.finalURL.host().toLower();
    if (LinkHosts::microsoftSignIn.contains(host) || SharedLinkPage::headShowsPage(head))
        return OneDriveLinkError::make(OneDriveLinkError::Case::requiresPublicLink);
    return std::nullopt;
}

QCoro::Task<LinkOutcome<SharedLinkHead>> fetchSharedLinkResponse(HttpRequest request, std::stop_token stop)
{
    using Outcome = LinkOutcome<SharedLinkHead>;
    if (stop.stop_requested())
        co_return Outcome::failure(PlatformError::cancellation());
    // The head is all the probe wants: the transfer ends when it is in.
    request.followRedirects = true;
    request.onResponseHead = [](const HttpResponseHead &) { return HttpHeadVerdict::stop(); };
    auto sending = HttpSession::shared().send(std::move(request), stop);
    const HttpResult result = co_await sending;
    if (!result.ok())
        co_return Outcome::failure(result.error->toPlatformError());
    // No transport error and still no status means that no head arrived; passed on, it would read
    // as "HTTP 0".
    if (result.response.status == 0)
        co_return Outcome::failure(HttpError::make(UrlErrorCode::badServerResponse).toPlatformError());
    co_return Outcome::success(SharedLinkHead{result.response.status, result.response.url, result.response.headers});
}
