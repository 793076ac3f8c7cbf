#pragma once

#include <nlohmann/json.hpp>

#include <string>

// How kovi-mcp writes JSON. Texts that are not valid UTF-8 (file names are bytes
// on Linux) are written with replacement characters instead of failing, so a
// reply is never lost to one odd byte.
namespace JsonText {

inline std::string compact(const nlohmann::json &value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string pretty(const nlohmann::json &value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace JsonText
