/*
 * Looks up the key in the parsed file and leaves its value to ControlSwitch::reading: a stored 0
 * gives false, the text "true" gives nullopt.
 */
#include "ControlPreference.h"

#include "JsonText.h"

#include "common/ControlSwitch.h"

std::optional<bool> readControlPreference(const std::string &preferencesFile)
{
    const auto preferences = JsonText::parseFile(preferencesFile);
    if (preferences.is_discarded() || !preferences.is_object())
        return std::nullopt;
    const auto value = preferences.find(ControlSwitch::key);
    if (value == preferences.end())
        return std::nullopt;
    return ControlSwitch::reading(*value);
}
