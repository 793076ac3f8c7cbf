#pragma once

#include <httplib.h>

#include <string>

namespace fakes {

// Sends an error as Google APIs shape it:
// {"error":{"code":..,"message":..,"errors":[{"domain":"global","reason":..,"message":..}]}}
void sendGoogleError(httplib::Response &response, int status, const std::string &reason,
                     const std::string &message);
// Sends an OAuth token-endpoint error: {"error":..,"error_description":..}
void sendOAuthError(httplib::Response &response, int status, const std::string &error,
                    const std::string &description);
// The bearer token of a request, empty when there is none.
std::string bearerToken(const httplib::Request &request);

}
