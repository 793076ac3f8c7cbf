#pragma once

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>

// How kovi-mcp writes JSON. Texts that are not valid UTF-8 (file names are bytes
// on Linux) are written with replacement characters instead of failing, so a
// reply is never lost to one odd byte.
namespace JsonText {

inline constexpr size_t deepestNesting = 512;

// Parses text that is exactly one JSON value (white space around it allowed);
// a number too large for a double reads as the largest finite one. Anything
// else gives a discarded value: invalid JSON, trailing text after the value, a
// NUL byte anywhere, and JSON nested deeper than `deepestNesting`. Messages,
// the application's data files and the control socket's replies are all read
// through this one rule.
nlohmann::json parse(const std::string &text);

// The JSON content of a file; discarded when the file cannot be read or parsed.
nlohmann::json parseFile(const std::string &path);

// Whether `value` is a number with no fractional part (2 and 2.0, not 2.5): an
// integer as JSON-RPC ids and JSON Schema's "integer" mean it.
inline bool isIntegerNumber(const nlohmann::json &value)
{
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    const double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number;
}

inline std::string compact(const nlohmann::json &value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline std::string pretty(const nlohmann::json &value)
{
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace JsonText
