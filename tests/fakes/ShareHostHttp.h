#pragma once

#include <httplib.h>

#include <string>

namespace fakes {

// Small pieces the share-link host fakes share: one server answers for several
// host names, so each request is routed by its Host header.

// The request's Host header without its port, in lower case.
std::string requestHost(const httplib::Request &request);
// Everything but letters, digits and "-._~" as %XX (an RFC 5987 file name).
std::string percentEncodedName(const std::string &text);
std::string percentDecodedText(const std::string &text);
// A small HTML page with this status and title, as the providers' web pages answer.
void sendHtmlPage(httplib::Response &response, int status, const std::string &title);

}
