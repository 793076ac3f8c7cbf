#pragma once

#include "platform/http/HttpError.h"

#include <QByteArray>

#include <optional>

struct sockaddr;

// Which addresses a request may go to: https anywhere, plain http only to this
// computer (the loopback test servers) and only while that is allowed, no other
// scheme (file, ftp, smb...). Checked before a request starts and again for every
// redirect, against the address actually connected.
namespace UrlPolicy {

// Plain http to loopback hosts is refused unless allowed; tests and the endpoint
// override for tests turn it on. Process-wide.
void setLoopbackHttpAllowed(bool allowed);
bool loopbackHttpAllowed();

bool isLoopbackHost(const QByteArray &host);
bool isLoopbackAddress(const QByteArray &ipAddress);
// The same rule for the address a connection is about to be opened to.
bool isLoopbackSocketAddress(const sockaddr *address);

// The refusal of an encoded absolute URL, or nothing when it may be requested.
std::optional<HttpError> check(const QByteArray &encodedUrl);

}
