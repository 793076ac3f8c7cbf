/*
 * Holds the rows of the history table and answers a view's questions about them. setEntries
 * replaces the whole content in one model reset, keeping the entries, the reference date and one
 * file-existence flag per row; data then builds each cell from those three, mostly through
 * HistoryEntryTexts. Flags and entries are matched by position, so both lists must change inside
 * the same reset.
 */
#include "transfers/HistoryEntryListModel.h"

#include "transfers/HistoryEntryTexts.h"

#include <QFileInfo>


HistoryEntryListModel::HistoryEntryListModel(QObject *parent) : QAbstractListModel(parent) {}

void HistoryEntryListModel::setEntries(QList<HistoryEntry> entries, const QDateTime &reference)
{
    // Taken before the move overwrites m_entries. Replacing 3 entries with 3 others resets the
    // rows but emits no countChanged.
    const bool countChanges = entries.size() != m_entries.size();
    beginResetModel();
    m_entries = std::move(entries);
    m_reference = reference;
    m_fileExists.clear();
    m_fileExists.reserve(m_entries.size());
    // An absent or empty path gives false without asking the disk.
    for (const HistoryEntry &entry : std::as_const(m_entries))
        m_fileExists << (entry.localPath && !entry.localPath->isEmpty() && QFileInfo::exists(*entry.localPath));
    endResetModel();
    if (countChanges)
        Q_EMIT countChanged();
}

int HistoryEntryListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant HistoryEntryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const HistoryEntry &entry = m_entries.at(index.row());
    switch (role) {
    case IdRole: return entry.id;
    case NameRole: return entry.name;
    case TypeLabelRole: return HistoryEntryTexts::typeLabel(entry.type);
    case TypeIconRole: return HistoryEntryTexts::typeIconName(entry.type);
    case TypeColorRole: return HistoryEntryTexts::typeColor(entry.type);
    case SizeTextRole: return HistoryEntryTexts::sizeText(entry);
    case DurationTextRole: return HistoryEntryTexts::durationText(entry.duration);
    case SpeedTextRole: return HistoryEntryTexts::speedText(entry.averageSpeedBPS);
    // Measured from the date given to setEntries, so a shown age stands still until the next call.
    case DateTextRole: return HistoryEntryTexts::dateText(entry.date, m_reference);
    case StatusLabelRole: return HistoryEntryTexts::statusLabel(entry.status);
    case StatusIconRole: return HistoryEntryTexts::statusIconName(entry.status);
    case StatusColorRole: return HistoryEntryTexts::statusColor(entry.status);
    case CanRevealRole: return m_fileExists.value(index.row());
    default: return {};
    }
}

QHash<int, QByteArray> HistoryEntryListModel::roleNames() const
{
    // Delegates bind to these strings, so renaming one breaks them without a compile error.
    return {{IdRole, "entryId"},          {NameRole, "name"},
            {TypeLabelRole, "typeLabel"}, {TypeIconRole, "typeIcon"},
            {TypeColorRole, "typeColor"}, {SizeTextRole, "sizeText"},
            {DurationTextRole, "durationText"}, {SpeedTextRole, "speedText"},
            {DateTextRole, "dateText"},   {StatusLabelRole, "statusLabel"},
            {StatusIconRole, "statusIcon"}, {StatusColorRole, "statusColor"},
            {CanRevealRole, "canReveal"}};
}

#include "moc_HistoryEntryListModel.cpp"
