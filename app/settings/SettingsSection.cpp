/*
 * Maps each section to its title and icon name, and a title back to its section, through one
 * table.
 */
#include "settings/SettingsSection.h"

namespace SettingsSections {
namespace {

struct Row {
    SettingsSection section;
    const char *rawValue;
    const char *symbol;
};

// Each section needs a row here as well as an entry in `all`, which sets the sidebar order.
constexpr Row rows[] = {
    {SettingsSection::geral, "Geral", "slider.horizontal.3"},
    {SettingsSection::downloads, "Downloads", "arrow.down.circle"},
    {SettingsSection::conta, "Conta", "person.crop.circle"},
    {SettingsSection::sobre, "Sobre", "info.circle"},
};

const Row &rowOf(SettingsSection section)
{
    for (const Row &row : rows) {
        if (row.section == section)
            return row;
    }
    // A section without a row is shown as the first one instead of failing.
    return rows[0];
}

}

QString rawValue(SettingsSection section)
{
    return QString::fromLatin1(rowOf(section).rawValue);
}

QString symbol(SettingsSection section)
{
    return QString::fromLatin1(rowOf(section).symbol);
}

std::optional<SettingsSection> fromRawValue(const QString &text)
{
    for (const Row &row : rows) {
        // The match is exact and case-sensitive: "Conta" is found, "conta" is not.
        if (text == QLatin1String(row.rawValue))
            return row.section;
    }
    return std::nullopt;
}

}
