#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// The one check of a tool call's arguments against the types its input schema in
// the catalogue names: a text where a list of texts is asked, a number where a
// text is, a boolean where an integer is, and so on, refuse the call before the
// tool runs, with a Portuguese text that names the argument and its type. An
// argument the schema does not name is ignored, and null stands for an argument
// left out (some clients send it for an optional one). Required arguments and the
// values of enumerations are the tools' own to judge: their texts say more.
namespace ToolArgumentTypes {

// The text of the first argument of `arguments` (an object) whose value is not of
// the type its property in `inputSchema` names, or nothing when all are.
std::optional<std::string> firstMismatch(const nlohmann::json &inputSchema, const nlohmann::json &arguments);

} // namespace ToolArgumentTypes
