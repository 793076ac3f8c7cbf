#pragma once

#include <optional>
#include <string>

// Reads `kovi.claude.controlEnabled` from the application's preferences file
// (one JSON object of `kovi.*` values), afresh on every call so that a switch
// made in the application a moment ago is seen. A stored boolean or number
// answers (a number is on when not zero); an absent value, any other type, or
// a missing or unreadable file gives no answer, which callers take as off.
std::optional<bool> readControlPreference(const std::string &preferencesFile);
