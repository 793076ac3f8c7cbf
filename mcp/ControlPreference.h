#pragma once

#include <optional>
#include <string>

// Reads `kovi.claude.controlEnabled` from the application's preferences file
// (one JSON object of `kovi.*` values), afresh on every call so that a switch
// made in the application a moment ago is seen. The value is read as the
// application reads it (common/ControlSwitch.h); an absent value, or a missing
// or unreadable file, gives no answer, which callers take as off.
std::optional<bool> readControlPreference(const std::string &preferencesFile);
