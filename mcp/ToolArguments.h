#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// Lenient readers of tool arguments (and of the entries of the application's
// files): a value of another JSON type counts as absent. A tool call whose
// arguments are not of the types its schema names is refused before any tool
// runs (ToolArgumentTypes); these readers never refuse anything themselves.
namespace ToolArguments {

std::optional<std::string> text(const nlohmann::json &arguments, const char *key);

// Removes blanks (spaces of any kind) and tabs at both ends; line breaks stay.
std::string trimBlanks(const std::string &text);
// Removes white space and line breaks at both ends.
std::string trimWhitespace(const std::string &text);
std::string lowerCased(const std::string &text);
// Lower-cased and in composed (NFC) form, for case-insensitive search.
std::string foldedForSearch(const std::string &text);

// `limite`: a number (fraction cut towards zero, a boolean as 1 or 0) clamped to
// 1...200; any other type gives the default. The clamp happens in floating point
// before any conversion, so 1e300 is simply 200.
int clampLimit(const nlohmann::json &arguments, int defaultValue);

} // namespace ToolArguments
