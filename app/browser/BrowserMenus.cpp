/*
 * Builds each menu as a plain list of entries from a permission flag and, for an item, its star
 * state, then converts such lists to maps for the views. Nothing is executed here: an entry only
 * carries the name of its action.
 */
#include "browser/BrowserMenus.h"

#include <QVariantMap>

namespace BrowserMenus {

namespace {

// Label and symbol are empty, so the action name is what tells a separator from a real entry.
const Entry kMenuDivider{QStringLiteral("divider"), QString(), QString(), false};

}

QList<Entry> itemMenu(const DriveFile &file, bool writable)
{
    QList<Entry> entries = {
        {QStringLiteral("download"), QStringLiteral("Baixar"), QStringLiteral("arrow.down.circle"), false},
        {QStringLiteral("copyLink"), QStringLiteral("Copiar link"), QStringLiteral("link"), false},
    };
    // Downloading and copying the link need no write access, so they are all a read-only item
    // offers.
    if (!writable)
        return entries;
    const bool starred = file.starred.value_or(false);
    entries.append({QStringLiteral("rename"), QStringLiteral("Renomear"), QStringLiteral("pencil"), false});
    entries.append(kMenuDivider);
    // The action name is the same in both states; only label and symbol follow the star. An item
    // with no star information is offered the adding form.
    entries.append({QStringLiteral("toggleFavorite"),
                    starred ? QStringLiteral("Remover dos favoritos") : QStringLiteral("Adicionar aos favoritos"),
                    starred ? QStringLiteral("star.slash") : QStringLiteral("star"), false});
    entries.append(kMenuDivider);
    entries.append({QStringLiteral("trash"), QStringLiteral("Mover para lixeira"), QStringLiteral("trash"), true});
    return entries;
}

QList<Entry> backgroundMenu(bool canCreateHere)
{
    QList<Entry> entries;
    // The divider is added together with the entry above it, so the menu never opens with a
    // separator.
    if (canCreateHere) {
        entries.append({QStringLiteral("newFolder"), QStringLiteral("Nova pasta"), QStringLiteral("folder.badge.plus"), false});
        entries.append(kMenuDivider);
    }
    entries.append({QStringLiteral("refresh"), QStringLiteral("Atualizar"), QStringLiteral("arrow.clockwise"), false});
    return entries;
}

QList<Entry> emptyFolderActions(bool canCreateHere)
{
    if (!canCreateHere)
        return {};
    return {
        {QStringLiteral("uploadFiles"), QStringLiteral("Enviar arquivo"), QString(), false},
        {QStringLiteral("newFolder"), QStringLiteral("Nova pasta"), QString(), false},
    };
}

QVariantList forViews(const QList<Entry> &entries)
{
    QVariantList list;
    // The four keys are what views look up by name, so renaming one here means renaming it there
    // too. Dividers go through like any other entry.
    for (const Entry &entry : entries)
        list.append(QVariantMap{{QStringLiteral("action"), entry.action},
                                {QStringLiteral("label"), entry.label},
                                {QStringLiteral("symbol"), entry.symbol},
                                {QStringLiteral("destructive"), entry.destructive}});
    return list;
}

}
