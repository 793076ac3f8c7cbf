#include "fakes/GoogleErrors.h"

#include <nlohmann/json.hpp>

namespace fakes {

void sendGoogleError(httplib::Response &response, int status, const std::string &reason,
                     const std::string &message)
{
    const nlohmann::json body = {
        {"error",
         {{"code", status},
          {"message", message},
          {"errors", nlohmann::json::array({{{"domain", "global"}, {"reason", reason}, {"message", message}}})}}},
    };
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=UTF-8");
}

std::string invalidAPIKeyBody()
{
    const std::string message = "API key not valid. Please pass a valid API key.";
    const nlohmann::json body = {
        {"error",
         {{"code", 400},
          {"message", message},
          {"errors", nlohmann::json::array({{{"message", message}, {"domain", "global"}, {"reason", "badRequest"}}})},
          {"status", "INVALID_ARGUMENT"},
          {"details", nlohmann::json::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                              {"reason", "API_KEY_INVALID"},
                                              {"domain", "googleapis.com"},
                                              {"metadata", {{"service", "drive.googleapis.com"}}}}})}}},
    };
    return body.dump();
}

void sendInvalidAPIKey(httplib::Response &response)
{
    response.status = 400;
    response.set_content(invalidAPIKeyBody(), "application/json; charset=UTF-8");
}

void sendOAuthError(httplib::Response &response, int status, const std::string &error,
                    const std::string &description)
{
    nlohmann::json body = {{"error", error}};
    if (!description.empty())
        body["error_description"] = description;
    response.status = status;
    response.set_content(body.dump(), "application/json; charset=utf-8");
}

std::string bearerToken(const httplib::Request &request)
{
    const std::string value = request.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (value.rfind(prefix, 0) != 0)
        return {};
    return value.substr(prefix.size());
}

}
