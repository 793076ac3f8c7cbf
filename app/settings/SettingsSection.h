#pragma once

#include <QString>

#include <array>
#include <optional>

// The sections of the settings window in sidebar order. The raw value is both the
// sidebar title and the title at the top of the section; "Downloads" keeps its s.
enum class SettingsSection { geral, downloads, conta, sobre };

namespace SettingsSections {

inline constexpr std::array<SettingsSection, 4> all{SettingsSection::geral, SettingsSection::downloads,
                                                    SettingsSection::conta, SettingsSection::sobre};

QString rawValue(SettingsSection section);
QString symbol(SettingsSection section);
// Exactly one of the four raw values, else nothing.
std::optional<SettingsSection> fromRawValue(const QString &text);

}
