#pragma once

#include <QString>

#include <array>
#include <optional>

// The sections of the main window, in the order the window lists them. The raw
// text is also the section's title wherever one is shown, so it is user text
// and stays Portuguese.
enum class SidebarNav { home, drive, favorites, sharedWithMe, youtube, instagram, social, history, settings, transfers };

namespace SidebarNavs {

inline constexpr std::array<SidebarNav, 10> all{
    SidebarNav::home,      SidebarNav::drive,  SidebarNav::favorites, SidebarNav::sharedWithMe, SidebarNav::youtube,
    SidebarNav::instagram, SidebarNav::social, SidebarNav::history,   SidebarNav::settings,     SidebarNav::transfers};

QString rawValue(SidebarNav nav);
// Exactly one of the ten titles; any other text (other case included) is no section.
std::optional<SidebarNav> fromRaw(const QString &text);
// Name of the section's symbol in the icon set of the theme.
QString iconName(SidebarNav nav);
// The three sections that show a Drive listing beside the Drive sidebar.
bool isDriveSection(SidebarNav nav);

}

// Sort key of the Drive file list; the raw text is what settings and views pass.
enum class SortOrder { name, size, date };

namespace SortOrders {
QString rawValue(SortOrder order);
std::optional<SortOrder> fromRaw(const QString &text);
}
