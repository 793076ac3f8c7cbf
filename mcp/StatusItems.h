#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// How entries of the application's status and history files are shown to Claude.
namespace StatusItems {

nlohmann::json statusItem(const nlohmann::json &entry);
nlohmann::json historyItem(const nlohmann::json &entry);

// progress 0...1 as a whole percentage, halves away from zero: 0.426 -> "43%".
std::string progressText(const nlohmann::json &progress);

// Seconds since 2001-01-01 UTC as "dd/MM/yyyy HH:mm" in local time; nothing
// when the value is absent, not a number or outside the years 1...9999.
std::optional<std::string> formatHistoryDate(const nlohmann::json &date);

// The `typeRaw` prefix of a `tipo` argument, or nothing when it is not one.
std::optional<std::string> historyTypeFilter(const std::string &tipo);

} // namespace StatusItems
