#pragma once

#include "platform/PlatformError.h"
#include "platform/http/HttpResponse.h"

#include <QUrl>

#include <optional>

// The check every download session hands its HTTP layer (see
// downloadSessionConfiguration): a request whose address is a OneDrive or
// SharePoint share link is judged by its final response head, so a link that
// lands on Microsoft's sign-in page, or on any web page that is no attachment,
// fails with the link's own text before a byte of that page is written, and
// before any size check could blame the page for being short. Other addresses
// pass untouched. Pure; any thread.
std::optional<PlatformError> shareLinkResponseFailure(const QUrl &requested, const HttpResponseHead &head);
