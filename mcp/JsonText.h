#pragma once

#include <nlohmann/json.hpp>

#include <string>

// How kovi-mcp writes JSON. Texts that are not valid UTF-8 (file names are bytes
// on Linux) are written with replacement characters instead of failing, so a
// reply is never lost to one odd byte.
namespace JsonText {

inline constexpr size_t deepestNesting = 512;

// Parses a message; a number too large for a double reads as the largest
// finite one. Invalid JSON, and JSON nested deeper than `deepestNesting`,
// give a discarded value.
nlohmann::json parse(const std::string &text);

// The JSON content of a file; discarded when the file cannot be read or parsed.
nlohmann::json parseFile(const std::string &path);

inline std::string compact(const nlohmann::json &value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string pretty(const nlohmann::json &value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace JsonText
