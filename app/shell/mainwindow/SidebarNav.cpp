/*
 * Maps the window's sections and the sort keys to their texts and back. Each rawValue() switch is
 * the single source of the texts: fromRaw() has no table of its own but tries the values in turn
 * and compares their rawValue() with the input. Icons and the Drive grouping are separate lookups
 * on the same section value.
 */
#include "shell/mainwindow/SidebarNav.h"

namespace SidebarNavs {

// These titles are also the keys that fromRaw() accepts, so rewording one makes text saved or
// passed with the old wording unknown.
QString rawValue(SidebarNav nav)
{
    switch (nav) {
    case SidebarNav::home: return QStringLiteral("Início");
    case SidebarNav::drive: return QStringLiteral("Meu Drive");
    case SidebarNav::favorites: return QStringLiteral("Favoritos");
    case SidebarNav::sharedWithMe: return QStringLiteral("Compartilhados");
    case SidebarNav::youtube: return QStringLiteral("YouTube");
    case SidebarNav::instagram: return QStringLiteral("Instagram");
    case SidebarNav::social: return QStringLiteral("Redes sociais");
    case SidebarNav::history: return QStringLiteral("Histórico");
    case SidebarNav::settings: return QStringLiteral("Configurações");
    case SidebarNav::transfers: return QStringLiteral("Transferências");
    }
    return {};
}

std::optional<SidebarNav> fromRaw(const QString &text)
{
    // The match is exact: "Meu Drive" gives drive on the second pass, while "meu drive" runs
    // through the whole array and gives none. A section left out of that array could not be read
    // back.
    for (SidebarNav nav : all) {
        if (rawValue(nav) == text)
            return nav;
    }
    return std::nullopt;
}

QString iconName(SidebarNav nav)
{
    switch (nav) {
    case SidebarNav::home: return QStringLiteral("house.fill");
    case SidebarNav::drive: return QStringLiteral("folder.fill");
    case SidebarNav::favorites: return QStringLiteral("star.fill");
    case SidebarNav::sharedWithMe: return QStringLiteral("person.2.fill");
    case SidebarNav::youtube: return QStringLiteral("play.rectangle.fill");
    case SidebarNav::instagram: return QStringLiteral("camera.fill");
    case SidebarNav::social: return QStringLiteral("play.rectangle.on.rectangle.fill");
    case SidebarNav::history: return QStringLiteral("clock.arrow.circlepath");
    case SidebarNav::settings: return QStringLiteral("gearshape.fill");
    case SidebarNav::transfers: return QStringLiteral("arrow.up.arrow.down.circle");
    }
    return {};
}

bool isDriveSection(SidebarNav nav)
{
    return nav == SidebarNav::drive || nav == SidebarNav::sharedWithMe || nav == SidebarNav::favorites;
}

}

namespace SortOrders {

QString rawValue(SortOrder order)
{
    switch (order) {
    case SortOrder::name: return QStringLiteral("name");
    case SortOrder::size: return QStringLiteral("size");
    case SortOrder::date: return QStringLiteral("date");
    }
    return {};
}

std::optional<SortOrder> fromRaw(const QString &text)
{
    // The keys are listed by hand, so a new SortOrder value must be added here as well as in
    // rawValue(), or its text is not recognised.
    for (SortOrder order : {SortOrder::name, SortOrder::size, SortOrder::date}) {
        if (rawValue(order) == text)
            return order;
    }
    return std::nullopt;
}

}
