/*
 * Keeps a filtered and sorted copy of the source's items and serves it to views as rows. A change
 * of text, type or order stores the new state and rebuilds the whole copy; resets, inserts and
 * data changes in the source do the same, while removals delete only the affected rows. Both
 * routes finish in publishIds, which compares the new ids with the last published ones and, when
 * they differ, notifies and prunes the selection. Selection changes travel back separately and
 * repaint one role without touching the rows.
 */
#include "browser/BrowserFileModel.h"

#include "browser/BrowserSelection.h"
#include "browser/BrowserTexts.h"
#include "drive/DriveFileListModel.h"
#include "drive/DriveFileRows.h"

BrowserFileModel::BrowserFileModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void BrowserFileModel::setSource(DriveFileListModel *source)
{
    if (m_source == source)
        return;
    // Drops every connection from the old source to this model; otherwise its later changes would
    // still trigger work here on behalf of a listing no longer shown.
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (m_source) {
        connect(m_source, &QAbstractItemModel::modelReset, this, &BrowserFileModel::recompute);
        // Qt emits rowsRemoved after the rows are gone, and its row numbers count source rows, not
        // the filtered and sorted rows here. The handler therefore ignores them and compares ids
        // instead.
        connect(m_source, &QAbstractItemModel::rowsRemoved, this, &BrowserFileModel::takeOutRemovedItems);
        connect(m_source, &QAbstractItemModel::rowsInserted, this, &BrowserFileModel::recompute);
        connect(m_source, &QAbstractItemModel::dataChanged, this, &BrowserFileModel::recompute);
    }
    recompute();
}

void BrowserFileModel::setSelection(BrowserSelection *selection)
{
    if (m_selection == selection)
        return;
    // On the first call the handle is empty, and disconnecting it does nothing.
    disconnect(m_selectionConnection);
    m_selection = selection;
    if (m_selection)
        m_selectionConnection =
            connect(m_selection, &BrowserSelection::selectionChanged, this, &BrowserFileModel::repaintSelection);
}

QList<DriveFile> BrowserFileModel::selectedVisibleFiles() const
{
    QList<DriveFile> result;
    if (!m_selection || m_selection->count() == 0)
        return result;
    // Walking the visible rows rather than the selection gives display order and leaves out any
    // selected id that is not on screen.
    for (const DriveFile &file : m_visible)
        if (m_selection->isSelected(file.id))
            result.append(file);
    return result;
}

std::optional<DriveFile> BrowserFileModel::visibleFile(const QString &id) const
{
    // m_visibleIds and m_visible are parallel once publishIds has run, so a position found in one
    // is valid in the other.
    const qsizetype row = m_visibleIds.indexOf(id);
    if (row < 0)
        return std::nullopt;
    return m_visible.at(row);
}

void BrowserFileModel::setFileSearch(const QString &text)
{
    if (m_state.fileSearch == text)
        return;
    m_state.fileSearch = text;
    Q_EMIT fileSearchChanged();
    recompute();
}

void BrowserFileModel::setFileTypeFilter(const QString &filter)
{
    if (m_state.fileTypeFilter == filter)
        return;
    // The active flag is derived from the type filter and the order together, so it is compared
    // before and after. Going from "all" to "image" under name order signals a change; going from
    // "image" to "video" does not.
    const bool wasActive = isFilterOrSortActive();
    m_state.fileTypeFilter = filter;
    Q_EMIT fileTypeFilterChanged();
    if (wasActive != isFilterOrSortActive())
        Q_EMIT filterOrSortActiveChanged();
    recompute();
}

void BrowserFileModel::setSortOrder(BrowserListing::SortOrder order)
{
    if (m_state.sortOrder == order)
        return;
    const bool wasActive = isFilterOrSortActive();
    m_state.sortOrder = order;
    Q_EMIT sortOrderChanged();
    if (wasActive != isFilterOrSortActive())
        Q_EMIT filterOrSortActiveChanged();
    recompute();
}

void BrowserFileModel::setSortOrderText(const QString &raw)
{
    if (const std::optional<BrowserListing::SortOrder> order = BrowserListing::sortOrderFromRaw(raw))
        setSortOrder(*order);
}

std::optional<QString> BrowserFileModel::itemCountText() const
{
    // Uses the size before filtering: with 3 of 1250 items passing the filter, the text is still
    // "1250 itens".
    return BrowserListing::itemCountText(m_sourceCount);
}

void BrowserFileModel::clearSearchAndFilters()
{
    // Each setter returns early when its value is already the default, so clearing both a text and
    // a type filter resets the model twice, and clearing nothing leaves it alone.
    setFileSearch(QString());
    setFileTypeFilter(QStringLiteral("all"));
}

void BrowserFileModel::clickItem(const QString &id, int keyboardModifiers)
{
    if (m_selection)
        m_selection->handleFileClick(id, m_visibleIds,
                                     BrowserSelection::fromKeyboard(Qt::KeyboardModifiers(keyboardModifiers)));
}

void BrowserFileModel::toggleItem(const QString &id)
{
    if (m_selection)
        m_selection->toggleFileSelection(id);
}

void BrowserFileModel::toggleSelectAll()
{
    if (m_selection)
        m_selection->toggleSelectAll(m_visibleIds);
}

bool BrowserFileModel::allVisibleSelected() const
{
    return m_selection && m_selection->allVisibleSelected(m_visibleIds);
}

void BrowserFileModel::recompute()
{
    const QList<DriveFile> empty;
    const QList<DriveFile> &listing = m_source ? m_source->files() : empty;
    // Taken before m_sourceCount changes, so the texts on either side of the update can be
    // compared and views are told only when the wording differs.
    const std::optional<QString> countBefore = itemCountText();
    beginResetModel();
    // The rows and the source count change between the begin and end calls, so a view that rereads
    // the model on the reset finds both up to date.
    m_visible = BrowserListing::visibleFiles(listing, m_state);
    m_sourceCount = listing.size();
    endResetModel();
    if (countBefore != itemCountText())
        Q_EMIT itemCountTextChanged();
    publishIds(BrowserListing::ids(m_visible));
}

void BrowserFileModel::takeOutRemovedItems()
{
    const QList<DriveFile> empty;
    const QList<DriveFile> &listing = m_source ? m_source->files() : empty;
    // A set makes each lookup below cheap; scanning the listing for every visible row would grow
    // with the product of the two sizes.
    QSet<QString> remaining;
    remaining.reserve(listing.size());
    for (const DriveFile &file : listing)
        remaining.insert(file.id);
    const std::optional<QString> countBefore = itemCountText();
    m_sourceCount = listing.size();
    // Taking rows out cannot upset the filter or the order of those that stay, so neither is
    // worked out again here.
    DriveFileRows::removeRunsFromEnd(
        count(), [&](int row) { return !remaining.contains(m_visible.at(row).id); },
        [this](int first, int last) {
            // Both ends are inclusive, as beginRemoveRows expects: the run 4 to 6 removes 6 - 4 +
            // 1 = 3 items.
            beginRemoveRows({}, first, last);
            m_visible.remove(first, last - first + 1);
            endRemoveRows();
        });
    if (countBefore != itemCountText())
        Q_EMIT itemCountTextChanged();
    publishIds(BrowserListing::ids(m_visible));
}

void BrowserFileModel::publishIds(QStringList ids)
{
    // The comparison covers order as well as membership. A changed star or size that moves no row
    // stops here, after the reset, without a signal or any pruning.
    if (ids == m_visibleIds)
        return;
    m_visibleIds = std::move(ids);
    // The new list is stored before anyone is told, because repaintSelection indexes it by row if
    // pruning makes the selection report a change. The count property shares this signal, since a
    // different count means a different list.
    Q_EMIT visibleIdsChanged();
    if (m_selection)
        m_selection->pruneSelection(m_visibleIds);
}

void BrowserFileModel::repaintSelection(const QSet<QString> &ids)
{
    if (ids.isEmpty() || m_visible.isEmpty())
        return;
    // A handful of rows flip per gesture; select-all flips them all and repaints
    // one span.
    int first = -1;
    int last = -1;
    for (int row = 0; row < count(); ++row) {
        if (!ids.contains(m_visibleIds.at(row)))
            continue;
        if (first < 0)
            first = row;
        last = row;
    }
    // Sends one span from the first to the last flipped row: flips at rows 2 and 9 announce 2 to
    // 9, and the rows between merely reread one role. When no given id is visible, first is still
    // -1 and nothing is sent.
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last), {SelectedRole});
}

int BrowserFileModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent yields 0.
    return parent.isValid() ? 0 : count();
}

QVariant BrowserFileModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const DriveFile &file = m_visible.at(index.row());
    using DriveFileRows::Field;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return DriveFileRows::value(file, Field::name);
    case IdRole:
        return DriveFileRows::value(file, Field::id);
    case MimeTypeRole:
        return DriveFileRows::value(file, Field::mimeType);
    case FormattedSizeRole:
        return DriveFileRows::value(file, Field::formattedSize);
    case ModifiedTimeRole:
        return DriveFileRows::value(file, Field::modifiedTime);
    case IsFolderRole:
        return DriveFileRows::value(file, Field::isFolder);
    case IconNameRole:
        return DriveFileRows::value(file, Field::iconName);
    case StarredRole:
        return DriveFileRows::value(file, Field::starred);
    case ThumbnailLinkRole:
        return DriveFileRows::value(file, Field::thumbnailLink);
    case SelectedRole:
        return m_selection && m_selection->isSelected(file.id);
    case InSharedDriveRole:
        // An absent drive id and an empty one both count as outside a shared drive.
        return file.driveId.has_value() && !file.driveId->isEmpty();
    case ModifiedTextRole:
        // Worked out on each read and never stored, so the wording follows the reference date or
        // the current time at that moment.
        return BrowserTexts::relativeModified(file.modifiedTime,
                                              m_referenceDate.value_or(QDateTime::currentDateTimeUtc()));
    case FavoriteHelpRole:
        return BrowserTexts::favoriteToggleHelp(file.starred.value_or(false));
    default:
        return {};
    }
}

QHash<int, QByteArray> BrowserFileModel::roleNames() const
{
    // QML delegates bind to these exact names. The base class's names are not merged in, so
    // Qt::DisplayRole can be read by number but not by name.
    return {
        {IdRole, "fileId"},
        {NameRole, "name"},
        {MimeTypeRole, "mimeType"},
        {FormattedSizeRole, "formattedSize"},
        {ModifiedTimeRole, "modifiedTime"},
        {IsFolderRole, "isFolder"},
        {IconNameRole, "iconName"},
        {StarredRole, "starred"},
        {ThumbnailLinkRole, "thumbnailLink"},
        {SelectedRole, "selected"},
        {InSharedDriveRole, "inSharedDrive"},
        {ModifiedTextRole, "modifiedText"},
        {FavoriteHelpRole, "favoriteHelp"},
    };
}

#include "moc_BrowserFileModel.cpp"
