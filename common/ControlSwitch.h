#pragma once

#include <nlohmann/json.hpp>

#include <optional>

// `kovi.claude.controlEnabled`, the user's permission for Claude to control the
// application, read one way by both programs: the application starts its
// control socket by it and kovi-mcp decides by it whether to start the
// application, so a value that one took as on and the other as off would leave
// kovi-mcp waiting for a socket that never comes. The settings write a JSON
// boolean; a number (written by hand) is on when it is not zero; anything else
// (text, null, a list, an object) gives no answer, which both take as off.
namespace ControlSwitch {

inline constexpr const char *key = "kovi.claude.controlEnabled";

inline std::optional<bool> reading(const nlohmann::json &stored)
{
    if (stored.is_boolean())
        return stored.get<bool>();
    if (stored.is_number())
        return stored.get<double>() != 0;
    return std::nullopt;
}

}
