#pragma once

#include "links/LinkOutcome.h"
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpResponse.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <stop_token>

// OneDrive and SharePoint share links: recognising them, their direct-download
// form, the consumer share link the anonymous lookup accepts, the judgement of a
// link's response head, and the probe that fetches only that head. The first
// three are pure (any thread).

// The direct-download form of a OneDrive or SharePoint share link ("download=1"
// last; a consumer web link gets the path "/download" and its "resid"), or
// nothing when the text is no such link. A link typed without a scheme counts as
// https; user names, passwords and ports other than 443 are refused.
std::optional<QUrl> normalizeOneDriveURL(const QString &text);

// The consumer share link (short link or consumer web host) without its
// "download" and "web" items, for the anonymous share lookup; nothing for any
// other link, every SharePoint link included.
std::optional<QUrl> resolveOneDriveLink(const QString &text);

// The judgement of a share link's response head: an error status, a landing on a
// Microsoft sign-in page, or a web page that is not sent as an attachment is no
// file. Only the head is read.
struct SharedLinkHead {
    int status = 0;
    QUrl finalURL; // after redirects
    HttpHeaders headers;
};
std::optional<PlatformError> validateSharedLinkResponse(const SharedLinkHead &head);

// Sends `request` (redirects followed, https only, no cookies, no credentials
// beyond what the request carries) and ends it as soon as the final response head
// is in, so no body is transferred. A stop before it starts gives the task
// cancellation; a stop while it runs the cancelled URL error; an answer without a
// head the bad-server-response error. Awaited on the main thread.
QCoro::Task<LinkOutcome<SharedLinkHead>> fetchSharedLinkResponse(HttpRequest request, std::stop_token stop = {});
