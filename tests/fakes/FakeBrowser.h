#pragma once

#include <string>

namespace fakes {

// What the browser met on one sign-in: Google's answer to the authorisation URL and,
// when that was a redirect, the application's answer at the redirect address.
struct BrowserVisit
{
    int authorizationStatus = 0; // 0: the authorisation URL could not be reached
    std::string redirectedTo;    // the Location of a redirect, as sent
    int callbackStatus = 0;      // 0: not redirected, or the redirect address did not answer
    std::string callbackContentType;
    std::string callbackBody;
};

// Stands in for the user's browser in sign-in tests: opens the authorisation URL
// that the application hands to the desktop and follows Google's redirect to the
// application's loopback listener, once, as a browser would: the Location exactly as
// sent, still encoded. Plain http only; bodies framed by Content-Length or by the end
// of the connection (not chunked).
BrowserVisit visitAuthorizationUrl(const std::string &url);

}
