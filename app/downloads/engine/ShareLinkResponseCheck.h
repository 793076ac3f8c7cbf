#pragma once

#include "platform/http/HttpHeadRejection.h"
#include "platform/http/HttpResponse.h"

#include <QUrl>

// The check every download session hands its HTTP layer (see
// downloadSessionConfiguration): a request whose address is a OneDrive,
// SharePoint or Dropbox share link is judged by its final response, so a link
// that lands on a sign-in page, or on any web page in place of the file, fails
// with the link's own text before a byte of that page is written, and before any
// size check could blame the page for being short. The head decides when it can
// (a Microsoft sign-in host, an HTML type that is no attachment); an answer that
// names no type is judged by its first bytes. Other addresses pass untouched.
// Pure; any thread.
HttpHeadJudgement shareLinkResponseJudgement(const QUrl &requested, const HttpResponseHead &head);
