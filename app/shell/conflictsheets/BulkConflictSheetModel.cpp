/*
 * Keeps an editable copy of the coordinator's published conflicts and turns the sheet's actions
 * into answers on that copy. loadConflicts() takes the copy; the setters then change only its
 * answers or the set of selected ids, and report the touched rows through rowsUpdated(). Nothing
 * goes back to the coordinator until resolveWith() runs, where cancelling sends an empty list.
 * Visibility is not stored here: isShown() asks the coordinator each time, and the coordinator's
 * signal is passed on.
 */
#include "shell/conflictsheets/BulkConflictSheetModel.h"

#include "conflicts/ConflictCoordinator.h"
#include "drive/FileSizeText.h"

namespace {

// Unknown text and the valid value `ask` both give nullopt, because `ask` is not an answer to a
// conflict. The setters then return without touching a row or emitting a signal.
std::optional<ConflictResolution> offeredChoice(const QString &text)
{
    const auto value = ConflictResolutions::fromRawValue(text);
    if (!value || *value == ConflictResolution::ask)
        return std::nullopt;
    return value;
}

}

BulkConflictSheetModel::BulkConflictSheetModel(ConflictCoordinator &coordinator, QObject *parent)
    : QAbstractListModel(parent)
    , m_coordinator(&coordinator)
{
    connect(&coordinator, &ConflictCoordinator::pendingBulkConflictsChanged, this,
            &BulkConflictSheetModel::isShownChanged);
}

bool BulkConflictSheetModel::isShown() const { return m_coordinator && m_coordinator->hasPendingBulkConflicts(); }

void BulkConflictSheetModel::sheetClosed()
{
    // After a button has answered, no list is pending and this does nothing, so one list is not
    // answered twice.
    if (isShown())
        cancel();
}

int BulkConflictSheetModel::rowCount(const QModelIndex &parent) const
{
    // A list has no children: a valid parent is one of the rows and must report zero.
    return parent.isValid() ? 0 : static_cast<int>(m_conflicts.size());
}

QVariant BulkConflictSheetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_conflicts.size())
        return {};
    const ConflictInfo &info = m_conflicts.at(index.row());
    switch (role) {
    case IdRole: return info.id.toString(QUuid::WithoutBraces);
    case FileNameRole: return info.fileName;
    case HashesMatchRole: return info.hashesMatch;
    case ResolutionRole: return ConflictResolutions::rawValue(info.resolution);
    // Selection is looked up by conflict id, not by row number.
    case SelectedRole: return m_selected.contains(info.id);
    case SizesRole: return sizesText(info);
    default: return {};
    }
}

QString BulkConflictSheetModel::sizesText(const ConflictInfo &info)
{
    // Unlike the single sheet, a row has no room for "Desconhecido": an unknown
    // existing size is a question mark, and an unknown or identical incoming file
    // says nothing more.
    QString text = QStringLiteral("Existente: ")
        + (info.existingSize >= 1 ? FileSizeText::format(info.existingSize) : QStringLiteral("?"));
    // With an existing size of 0, an incoming size of 2048 and no match, the line reads
    // "Existente: ? · Novo: " and the formatted 2048.
    if (!info.hashesMatch && info.incomingSize >= 1)
        text += QStringLiteral(" \u00B7 Novo: ") + FileSizeText::format(info.incomingSize);
    return text;
}

QHash<int, QByteArray> BulkConflictSheetModel::roleNames() const
{
    return {{IdRole, "conflictId"},     {FileNameRole, "fileName"}, {HashesMatchRole, "hashesMatch"},
            {ResolutionRole, "resolution"}, {SelectedRole, "selected"}, {SizesRole, "sizes"}};
}

QString BulkConflictSheetModel::countText() const
{
    if (m_conflicts.size() == 1)
        return QStringLiteral("1 arquivo já existe no destino");
    return QString::number(m_conflicts.size()) + QStringLiteral(" arquivos já existem no destino");
}

void BulkConflictSheetModel::loadConflicts()
{
    // The list is swapped inside a reset, so views drop their old rows before they read the new
    // ones; countText follows through rowsChanged. If the coordinator is gone, the list becomes
    // empty.
    beginResetModel();
    m_conflicts = m_coordinator ? m_coordinator->pendingBulkConflicts() : QList<ConflictInfo>{};
    endResetModel();
    Q_EMIT rowsChanged();
}

void BulkConflictSheetModel::rowsUpdated(int first, int last)
{
    // An empty list gives the range 0 to -1, which must not be announced. Only the answer and
    // selection roles are named, as the other roles change only with a reload.
    if (first <= last)
        Q_EMIT dataChanged(index(first), index(last), {ResolutionRole, SelectedRole});
}

void BulkConflictSheetModel::setAllResolutions(const QString &resolution)
{
    const auto choice = offeredChoice(resolution);
    if (!choice)
        return;
    for (ConflictInfo &info : m_conflicts)
        info.resolution = *choice;
    rowsUpdated(0, rowCount() - 1);
}

void BulkConflictSheetModel::setSelectedResolutions(const QString &resolution)
{
    const auto choice = offeredChoice(resolution);
    if (!choice)
        return;
    for (ConflictInfo &info : m_conflicts) {
        // With nothing selected, no answer changes.
        if (m_selected.contains(info.id))
            info.resolution = *choice;
    }
    rowsUpdated(0, rowCount() - 1);
}

void BulkConflictSheetModel::setResolution(int row, const QString &resolution)
{
    const auto choice = offeredChoice(resolution);
    if (!choice || row < 0 || row >= rowCount())
        return;
    m_conflicts[row].resolution = *choice;
    rowsUpdated(row, row);
}

void BulkConflictSheetModel::setSelected(int row, bool selected)
{
    if (row < 0 || row >= rowCount())
        return;
    const QUuid id = m_conflicts.at(row).id;
    // Setting the state a row already has emits nothing, so a view that writes back what it just
    // read starts no signal loop.
    if (selected == m_selected.contains(id))
        return;
    if (selected)
        m_selected.insert(id);
    else
        m_selected.remove(id);
    rowsUpdated(row, row);
    Q_EMIT selectionChanged();
}

void BulkConflictSheetModel::toggleSelectAll()
{
    // Any selection, even a partial one, is cleared first: with 2 of 5 rows selected, the first
    // call leaves 0 and the second selects all 5.
    if (!m_selected.isEmpty()) {
        m_selected.clear();
    } else {
        for (const ConflictInfo &info : m_conflicts)
            m_selected.insert(info.id);
    }
    rowsUpdated(0, rowCount() - 1);
    Q_EMIT selectionChanged();
}

void BulkConflictSheetModel::skipAll()
{
    // Each row carries an explicit `ignore`, so the coordinator gets a full list here, unlike the
    // empty one from cancel().
    setAllResolutions(QStringLiteral("ignore"));
    resolveWith(m_conflicts);
}

void BulkConflictSheetModel::confirm() { resolveWith(m_conflicts); }

void BulkConflictSheetModel::cancel() { resolveWith({}); }

// The list is taken by value, so the answers being handed over stay intact even if m_conflicts is
// reloaded during the call.
void BulkConflictSheetModel::resolveWith(QList<ConflictInfo> answered)
{
    if (m_coordinator)
        m_coordinator->resolveBulk(std::move(answered));
}

#include "moc_BulkConflictSheetModel.cpp"
