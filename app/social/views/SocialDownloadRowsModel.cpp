/*
 * Presents the downloads that pass a filter as list rows for a view. Each update brings the whole
 * list; the model filters it, compares the ids with the rows it holds and then either refreshes
 * them in place or resets. The view reads values back through data, which works them out from the
 * stored item on each call with the shared screen rules, so nothing derived can go stale between
 * updates.
 */
#include "social/views/SocialDownloadRowsModel.h"

#include "social/views/SocialScreenRules.h"

#include <QVariantMap>

using namespace SocialScreenRules;

// The filter is called for each item on every update without a check, so it must hold a callable
// function.
SocialDownloadRowsModel::SocialDownloadRowsModel(Filter filter, QObject *parent)
    : QAbstractListModel(parent), m_filter(std::move(filter))
{
}

void SocialDownloadRowsModel::update(const QList<SocialDownloadItem> &downloads, bool isRepairingEngine)
{
    QList<SocialDownloadItem> kept;
    for (const SocialDownloadItem &item : downloads) {
        if (m_filter(item))
            kept.append(item);
    }
    // Rows count as the same only when the ids agree position by position. Going from A, B to B, A
    // is therefore a reset, while new progress on A alone is not.
    bool sameRows = kept.size() == m_items.size();
    for (qsizetype index = 0; sameRows && index < kept.size(); ++index)
        sameRows = kept[index].id == m_items[index].id;
    // Set before any signal goes out, because views may read the menu entries back while the
    // signal is being handled.
    m_isRepairingEngine = isRepairingEngine;
    if (sameRows) {
        m_items = std::move(kept);
        // Without a list of roles the signal covers all of them, which also refreshes menus when
        // only the repair flag changed. An empty list has no first or last index to name, so
        // nothing is emitted.
        if (!m_items.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    // Taken before the move below, which replaces the old rows and empties the new list. A reset
    // that only reorders or swaps rows leaves the count alone and does not announce it.
    const bool countChanges = kept.size() != m_items.size();
    // The rows may change only between the begin and end calls, so that views drop their old
    // indexes first. A reset also makes them rebuild their rows, which is why plain progress
    // updates avoid it.
    beginResetModel();
    m_items = std::move(kept);
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int SocialDownloadRowsModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QString SocialDownloadRowsModel::statusWord(SocialDownloadStatus::Case kind)
{
    using Case = SocialDownloadStatus::Case;
    // There is no default case, so a compiler that checks enum switches can point out a status
    // added later; a value outside the enum gives an empty string.
    switch (kind) {
    case Case::queued: return QStringLiteral("queued");
    case Case::fetchingInfo: return QStringLiteral("fetchingInfo");
    case Case::downloading: return QStringLiteral("downloading");
    case Case::converting: return QStringLiteral("converting");
    case Case::completed: return QStringLiteral("completed");
    case Case::failed: return QStringLiteral("failed");
    case Case::cancelled: return QStringLiteral("cancelled");
    case Case::paused: return QStringLiteral("paused");
    }
    return {};
}

QVariant SocialDownloadRowsModel::data(const QModelIndex &index, int role) const
{
    // The row is checked against the current size because an index kept by a view can be older
    // than the last update.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const SocialDownloadItem &item = m_items[index.row()];
    switch (role) {
    case ItemIdRole: return item.id.toString(QUuid::WithoutBraces);
    case TitleRole: return item.title;
    case UrlRole: return item.url;
    case PlatformSymbolRole: return platformSymbol(item.platform);
    case PlatformNameRole: return metaLine(item).platformName;
    case FormatNameRole: return metaLine(item).formatName;
    case SpeedRole: return metaLine(item).speed;
    case EtaRole: return metaLine(item).eta;
    case StatusRole: return statusWord(item.status.kind);
    case StatusLineRole: return statusLine(item);
    case OffersRepairRole: return invitesRepair(item.status);
    case BadgeSymbolRole: return badge(item).symbol;
    case BadgeCaptionRole: return badge(item).caption;
    case BadgeColorRole: return badge(item).colorRole;
    case BadgeCapsuleRole: return badge(item).capsule;
    case BadgeSpinnerRole: return badge(item).spinner;
    case BadgeHelpRole: return badge(item).help;
    case ShowsProgressRole: return showsProgressBar(item.status.kind);
    // Keeps the bar within its ends: 1.2 is shown as 1.0 and -0.1 as 0.0.
    case ProgressRole: return qBound(0.0, item.progress, 1.0);
    case ShowsPauseResumeRole: return showsPauseResume(item.status.kind);
    case IsPausedRole: return item.status.kind == SocialDownloadStatus::Case::paused;
    // Entries become plain maps so that QML can read their fields by name. The repair flag is
    // passed in because it belongs to the whole model, not to the item.
    case MenuEntriesRole: {
        QVariantList entries;
        for (const MenuEntry &entry : menuEntries(item, m_isRepairingEngine)) {
            entries.append(QVariantMap{{QStringLiteral("action"), entry.action},
                                       {QStringLiteral("caption"), entry.caption},
                                       {QStringLiteral("symbol"), entry.symbol},
                                       {QStringLiteral("enabled"), entry.enabled},
                                       {QStringLiteral("destructive"), entry.destructive}});
        }
        return entries;
    }
    // Depends on the number of rows, not on the item. When that number changes the model resets,
    // so the former last row is read again.
    case IsLastRole: return index.row() == m_items.size() - 1;
    }
    return {};
}

// These names are how QML delegates reach the values, so renaming one breaks its bindings. A new
// role needs an entry here as well as a case in data. The table replaces Qt's default names, so
// "display" and the like are not offered.
QHash<int, QByteArray> SocialDownloadRowsModel::roleNames() const
{
    return {
        {ItemIdRole, "itemId"},
        {TitleRole, "title"},
        {UrlRole, "url"},
        {PlatformSymbolRole, "platformSymbol"},
        {PlatformNameRole, "platformName"},
        {FormatNameRole, "formatName"},
        {SpeedRole, "speed"},
        {EtaRole, "eta"},
        {StatusRole, "status"},
        {StatusLineRole, "statusLine"},
        {OffersRepairRole, "offersRepair"},
        {BadgeSymbolRole, "badgeSymbol"},
        {BadgeCaptionRole, "badgeCaption"},
        {BadgeColorRole, "badgeColor"},
        {BadgeCapsuleRole, "badgeCapsule"},
        {BadgeSpinnerRole, "badgeSpinner"},
        {BadgeHelpRole, "badgeHelp"},
        {ShowsProgressRole, "showsProgress"},
        {ProgressRole, "progress"},
        {ShowsPauseResumeRole, "showsPauseResume"},
        {IsPausedRole, "isPaused"},
        {MenuEntriesRole, "menuEntries"},
        {IsLastRole, "isLast"},
    };
}

#include "moc_SocialDownloadRowsModel.cpp"
