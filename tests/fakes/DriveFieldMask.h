#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace fakes {

// The partial-response selector of Google APIs ("fields"): "nextPageToken,
// files(id,name)", "user/emailAddress", "*".
class DriveFieldMask
{
public:
    // Nothing when the expression does not parse.
    static std::optional<DriveFieldMask> parse(const std::string &expression);
    nlohmann::json apply(const nlohmann::json &value) const;

private:
    bool m_everything = true;
    std::map<std::string, DriveFieldMask> m_children;
};

}
