#include "ControlPreference.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>

std::optional<bool> readControlPreference(const std::string &preferencesFile)
{
    std::ifstream input(preferencesFile, std::ios::binary);
    if (!input)
        return std::nullopt;
    const std::string content((std::istreambuf_iterator<char>(input)),
                              std::istreambuf_iterator<char>());
    const auto preferences = nlohmann::json::parse(content, nullptr, false);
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
