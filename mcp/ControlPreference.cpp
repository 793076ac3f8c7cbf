#include "ControlPreference.h"

#include "JsonText.h"

std::optional<bool> readControlPreference(const std::string &preferencesFile)
{
    const auto preferences = JsonText::parseFile(preferencesFile);
    if (preferences.is_discarded() || !preferences.is_object())
        return std::nullopt;
    const auto value = preferences.find("kovi.claude.controlEnabled");
    if (value == preferences.end())
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    return std::nullopt;
}
