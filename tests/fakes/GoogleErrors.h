#pragma once

#include <httplib.h>

#include <string>

namespace fakes {

// Sends an error as Google APIs shape it:
// {"error":{"code":..,"message":..,"errors":[{"domain":"global","reason":..,"message":..}]}}
void sendGoogleError(httplib::Response &response, int status, const std::string &reason,
                     const std::string &message);
// What Google answers a request whose API key it does not know (HTTP 400): the
// error above with "badRequest", plus "status": "INVALID_ARGUMENT" and an
// ErrorInfo detail whose reason is "API_KEY_INVALID".
std::string invalidAPIKeyBody();
void sendInvalidAPIKey(httplib::Response &response);
// Sends an OAuth token-endpoint error: {"error":..,"error_description":..}
void sendOAuthError(httplib::Response &response, int status, const std::string &error,
                    const std::string &description);
// The bearer token of a request, empty when there is none.
std::string bearerToken(const httplib::Request &request);

}
