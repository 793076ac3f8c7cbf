/*
 * Turns successive lists of transfers into change signals for the views and answers what a view
 * asks about each row. A list enters through setRows, which matches old and new rows by id and
 * then either resets or runs four steps in a fixed order, each relying on the state the one before
 * left in m_rows. Reads go through data(), which mixes plain row fields with values worked out by
 * TransferRowPresentation. Expansion, failure counts and the per-row file lists are keyed by row
 * id, not by index, so they hold while rows move. The action names handed out by data() are the
 * ones trigger() takes back.
 */
#include "transfers/TransferRowListModel.h"

#include "transfers/SubFileListModel.h"
#include "transfers/TransferRowPresentation.h"

#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

// Ties the name a view uses for an action to the row field holding it, so offeredActions and
// trigger read one table and cannot disagree.
struct NamedAction {
    const char *name;
    AnyTransferRow::Action AnyTransferRow::*member;
};

// The order here is the order in which ActionsRole lists the names. An action missing from this
// table is neither offered nor triggerable, even if the row has it set.
constexpr NamedAction rowActions[] = {
    {"pause", &AnyTransferRow::onPause},         {"resume", &AnyTransferRow::onResume},
    {"cancel", &AnyTransferRow::onCancel},       {"retry", &AnyTransferRow::onRetry},
    {"reveal", &AnyTransferRow::onReveal},       {"copyReport", &AnyTransferRow::onCopyReport},
    {"openDrive", &AnyTransferRow::onOpenDrive}, {"copyLink", &AnyTransferRow::onCopyLink},
    {"prioritize", &AnyTransferRow::onPrioritize},
};

QStringList offeredActions(const AnyTransferRow &row)
{
    QStringList names;
    for (const NamedAction &action : rowActions) {
        // An action that is not set counts as not offered, so presence alone decides what the row
        // lists.
        if (row.*action.member)
            names << QString::fromLatin1(action.name);
    }
    return names;
}

bool sameSubFiles(const QList<SubFileProgress> &a, const QList<SubFileProgress> &b)
{
    // Lists still sharing their storage are equal without looking at the elements, which spares
    // the loop for large folders whose files did not change.
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const SubFileProgress &x = a.at(i);
        const SubFileProgress &y = b.at(i);
        // Files are compared place by place, so a changed order counts as a difference. Only these
        // fields count: another field that a view comes to show has to be added, or its change
        // would go unannounced.
        if (x.id != y.id || x.status != y.status || x.bytesReceived != y.bytesReceived ||
            x.totalBytes != y.totalBytes || x.errorMessage != y.errorMessage || x.fileSize != y.fileSize)
            return false;
    }
    return true;
}

// Whether a row drawn from `a` would look different drawn from `b` (actions
// compare by presence: their captured ids are the row's own).
bool sameLook(const AnyTransferRow &a, const AnyTransferRow &b)
{
    // Covers the row fields data() reads, apart from the id: the two rows compared stand at the
    // same place in lists already lined up by id. A new field shown by data() belongs here too,
    // otherwise a view keeps drawing its old value.
    return a.name == b.name && a.progress == b.progress && a.isActive == b.isActive && a.isPaused == b.isPaused &&
           a.isUpload == b.isUpload && a.isEnumerating == b.isEnumerating && a.phaseMessage == b.phaseMessage &&
           a.speed == b.speed && a.eta == b.eta && a.bytesProgress == b.bytesProgress && a.status == b.status &&
           a.errorMessage == b.errorMessage && a.destinationName == b.destinationName &&
           a.isCompleted == b.isCompleted && a.reportKind == b.reportKind && a.reportSource == b.reportSource &&
           a.isFolder == b.isFolder && a.pausedMeta == b.pausedMeta && offeredActions(a) == offeredActions(b) &&
           sameSubFiles(a.subFiles, b.subFiles);
}

QString secondLineName(TransferRowPresentation::SecondLine line)
{
    // There is no default case, so a compiler can warn when an enumerator is added without a name;
    // the return after the switch only serves values outside the enumeration.
    switch (line) {
    case TransferRowPresentation::SecondLine::none: return QStringLiteral("none");
    case TransferRowPresentation::SecondLine::enumerating: return QStringLiteral("enumerating");
    case TransferRowPresentation::SecondLine::error: return QStringLiteral("error");
    case TransferRowPresentation::SecondLine::paused: return QStringLiteral("paused");
    case TransferRowPresentation::SecondLine::detail: return QStringLiteral("detail");
    }
    return QStringLiteral("none");
}

QString trailingName(TransferRowPresentation::Trailing trailing)
{
    switch (trailing) {
    case TransferRowPresentation::Trailing::errorActions: return QStringLiteral("errorActions");
    case TransferRowPresentation::Trailing::actionsMenu: return QStringLiteral("actionsMenu");
    case TransferRowPresentation::Trailing::badgeOnly: return QStringLiteral("badgeOnly");
    }
    return QStringLiteral("badgeOnly");
}

// Which entries of `values` (distinct numbers) form one longest strictly
// increasing subsequence.
QList<bool> longestIncreasingRun(const QList<qsizetype> &values)
{
    // Keeps, for each run length, the entry that ends such a run with the smallest value, and
    // links each entry to the one before it. For 3, 0, 1, 2 the tails become the index of 3, then
    // that of 0, then grow by those of 1 and 2; walking back from the last gives false, true,
    // true, true. Takes O(n log n).
    const qsizetype count = values.size();
    QList<qsizetype> tails;              // index of the smallest tail of each run length
    QList<qsizetype> previous(count, -1); // the entry before each one in its best run
    for (qsizetype i = 0; i < count; ++i) {
        // Finds the first run whose tail is not smaller than this value. The value extends the run
        // before that place, and either starts a new longest length or replaces a tail with a
        // lower one, which later values can follow more easily.
        const auto place = std::lower_bound(tails.begin(), tails.end(), values[i],
                                            [&](qsizetype tail, qsizetype value) { return values[tail] < value; });
        // Has to come before the append below, which may reallocate `tails` and leave `place`
        // dangling.
        if (place != tails.begin())
            previous[i] = *(place - 1);
        if (place == tails.end())
            tails.append(i);
        else
            *place = i;
    }
    QList<bool> inRun(count, false);
    // Starts at the tail of the longest run and follows the links back until -1; an empty input
    // starts at -1 and marks nothing.
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i])
        inRun[i] = true;
    return inRun;
}

}

TransferRowListModel::TransferRowListModel(QObject *parent) : QAbstractListModel(parent) {}

TransferRowListModel::~TransferRowListModel() = default;

// Opens a row's file list when its number of failed files is above zero and differs from the last
// one seen. With 2 failures seen before, a user who closed the list keeps it closed while the
// count stays 2, and a third failure opens it again.
void TransferRowListModel::noteFailedFiles(const AnyTransferRow &row)
{
    const int failed = TransferRowPresentation::failedSubFileCount(row);
    const auto seen = m_failedFiles.constFind(row.id);
    if (failed > 0 && (seen == m_failedFiles.cend() || *seen != failed))
        m_expanded.insert(row.id);
    // Zero is stored as well, so failures that clear and then return to the same number count as
    // new.
    m_failedFiles.insert(row.id, failed);
}

// Takes the complete new list, not a delta. Row ids must be distinct: they are the only link
// between old and new rows, and the steps below count on one place per id.
void TransferRowListModel::setRows(QList<AnyTransferRow> rows)
{
    // Done before any signal goes out, so views that read IsExpandedRole during this refresh
    // already get the new state. For a kept row, the changed file status also makes sameLook
    // false, which announces it.
    for (const AnyTransferRow &row : rows)
        noteFailedFiles(row);
    QHash<QString, qsizetype> wanted; // row id -> its place in the new list
    wanted.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        wanted.insert(rows.at(i).id, i);
    // False for an empty current list too, so the first fill is a reset.
    const bool keepsAny = std::any_of(m_rows.cbegin(), m_rows.cend(),
                                      [&](const AnyTransferRow &row) { return wanted.contains(row.id); });
    if (!keepsAny) {
        resetTo(std::move(rows));
        return;
    }
    // The rows the list keeps stay where the views have them: the others leave,
    // the kept ones move into the new order, the new ones arrive, and only then
    // do rows that look different say so. A finished download sinking to the
    // finished part, or a new one queued above, moves or inserts one row and the
    // list keeps its scroll position.
    const qsizetype oldCount = m_rows.size();
    // Removal comes first because moveKeptRowsInto expects each remaining id in `wanted`;
    // insertion waits for the moves because its indices are right only once the kept rows are in
    // their new order.
    removeRowsNotIn(wanted);
    moveKeptRowsInto(wanted);
    insertRowsMissingFrom(rows);
    updateRowsThatLookDifferent(std::move(rows));
    // Sent once, after all steps, and only for a different total: two rows leaving while two
    // arrive gives no signal.
    if (oldCount != m_rows.size())
        Q_EMIT countChanged();
}

void TransferRowListModel::resetTo(QList<AnyTransferRow> rows)
{
    const qsizetype oldCount = m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
    // File lists of ids present in the new rows are refilled and carried over as the same objects;
    // taking them out of m_subFiles leaves behind just the ones to be deleted.
    QHash<QString, SubFileListModel *> kept;
    for (const AnyTransferRow &row : m_rows) {
        if (SubFileListModel *files = m_subFiles.take(row.id)) {
            files->setFiles(row.subFiles, row.isUpload);
            kept.insert(row.id, files);
        }
    }
    // The views let go of the old lists when the reset ends.
    for (SubFileListModel *gone : std::as_const(m_subFiles))
        gone->deleteLater();
    m_subFiles = std::move(kept);
    endResetModel();
    ++m_resetCount;
    if (oldCount != m_rows.size())
        Q_EMIT countChanged();
}

void TransferRowListModel::removeRowsNotIn(const QHash<QString, qsizetype> &wanted)
{
    // From the end, one run of neighbouring rows at a time.
    for (qsizetype end = m_rows.size(); end > 0;) {
        if (wanted.contains(m_rows.at(end - 1).id)) {
            --end;
            continue;
        }
        qsizetype start = end - 1;
        while (start > 0 && !wanted.contains(m_rows.at(start - 1).id))
            --start;
        QList<SubFileListModel *> gone;
        // Both bounds are inclusive here, while `end` is one past the run.
        beginRemoveRows({}, int(start), int(end - 1));
        for (qsizetype i = start; i < end; ++i) {
            if (SubFileListModel *files = m_subFiles.take(m_rows.at(i).id))
                gone << files;
        }
        m_rows.remove(start, end - start);
        endRemoveRows();
        // The views let go of the removed rows' lists once the removal ended.
        for (SubFileListModel *files : std::as_const(gone))
            files->deleteLater();
        end = start;
    }
}

void TransferRowListModel::moveKeptRowsInto(const QHash<QString, qsizetype> &wanted)
{
    // The longest run of rows already in the new order stays put; each other
    // row moves once, to just after the row that precedes it in the new order.
    // Taken in that order, every row moved lands after rows that are already
    // where they belong, so one pass orders the whole list.
    const qsizetype count = m_rows.size();
    // The new place of each row now in the list. Places of rows still to be inserted leave gaps,
    // as in 4, 0, 2, which do no harm because only their order matters. An id absent from `wanted`
    // would read as 0 and collide with the first row.
    QList<qsizetype> target(count);
    for (qsizetype i = 0; i < count; ++i)
        target[i] = wanted.value(m_rows.at(i).id);
    const QList<bool> stays = longestIncreasingRun(target);
    // Ids rather than indices, since each move below shifts the indices of other rows.
    QList<QString> ordered(count); // the kept ids in the new order
    {
        QList<qsizetype> byTarget(count);
        std::iota(byTarget.begin(), byTarget.end(), 0);
        std::sort(byTarget.begin(), byTarget.end(), [&](qsizetype a, qsizetype b) { return target[a] < target[b]; });
        for (qsizetype i = 0; i < count; ++i)
            ordered[i] = m_rows.at(byTarget[i]).id;
    }
    QSet<QString> moving;
    for (qsizetype i = 0; i < count; ++i) {
        if (!stays[i])
            moving.insert(m_rows.at(i).id);
    }
    for (qsizetype k = 0; k < count; ++k) {
        if (!moving.contains(ordered[k]))
            continue;
        const int from = indexOf(ordered[k]);
        // For A B C D going to B C D A, the targets are 3, 0, 1, 2, so only A moves: it goes from
        // 0 to the place after D, which is 4.
        const int to = k == 0 ? 0 : indexOf(ordered[k - 1]) + 1; // the place before which it goes
        // The row already follows its predecessor, and beginMoveRows rejects a move onto the row's
        // own place. The other rejected destination, from + 1, cannot arise, as the predecessor is
        // a different row.
        if (from == to)
            continue;
        beginMoveRows({}, from, from, {}, to);
        // beginMoveRows counts the destination before the row is taken out, QList::move after it.
        // Moving down therefore needs one less: from 0 to 4 becomes move(0, 3).
        m_rows.move(from, to > from ? to - 1 : to);
        endMoveRows();
    }
}

void TransferRowListModel::insertRowsMissingFrom(const QList<AnyTransferRow> &rows)
{
    // The list now holds the kept rows in the new order: wherever it differs
    // from the new list, a run of new rows goes in.
    QSet<QString> present;
    for (const AnyTransferRow &row : std::as_const(m_rows))
        present.insert(row.id);
    // Everything before `at` already matches the new list, so `at` is a valid index in both lists.
    // With A D held and A B C D wanted, the run from 1 up to 3 puts B at 1 and C at 2 under a
    // single signal.
    for (qsizetype at = 0; at < rows.size();) {
        if (present.contains(rows.at(at).id)) {
            ++at;
            continue;
        }
        qsizetype end = at;
        while (end < rows.size() && !present.contains(rows.at(end).id))
            ++end;
        beginInsertRows({}, int(at), int(end - 1));
        for (qsizetype i = at; i < end; ++i)
            m_rows.insert(i, rows.at(i));
        endInsertRows();
        at = end;
    }
}

void TransferRowListModel::updateRowsThatLookDifferent(QList<AnyTransferRow> rows)
{
    // The lists are compared by index, which means something only if the earlier steps left the
    // same ids in the same order.
    Q_ASSERT(rows.size() == m_rows.size());
    // Collected before m_rows is replaced, as the old values are gone afterwards; the signals wait
    // until data() can return the new ones.
    QList<int> changed;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!sameLook(rows.at(i), m_rows.at(i)))
            changed << int(i);
    }
    // Every row takes its new value: the actions it holds are this refresh's.
    m_rows = std::move(rows);
    for (int row : changed) {
        // Only file lists a view has already asked for exist and need refilling; the others are
        // filled when subFilesOf creates them.
        if (SubFileListModel *files = m_subFiles.value(m_rows.at(row).id))
            files->setFiles(m_rows.at(row).subFiles, m_rows.at(row).isUpload);
        Q_EMIT dataChanged(index(row), index(row));
        ++m_changedRowCount;
    }
}

int TransferRowListModel::indexOf(const QString &rowId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == rowId)
            return int(i);
    }
    return -1;
}

// True means the action was found and run, not that it succeeded. An unknown row, an unknown name
// and an action the row does not have give false.
bool TransferRowListModel::trigger(const QString &rowId, const QString &action)
{
    const int row = indexOf(rowId);
    if (row < 0)
        return false;
    for (const NamedAction &named : rowActions) {
        if (action != QLatin1String(named.name))
            continue;
        // A copy: the action may publish a new list, which replaces this row.
        const AnyTransferRow::Action run = m_rows.at(row).*named.member;
        if (!run)
            return false;
        run();
        return true;
    }
    return false;
}

void TransferRowListModel::toggleExpanded(const QString &rowId)
{
    // remove() reports whether the id was there, so one call both tests and closes. The state is
    // kept even for an id not in the list; only the signal needs a row.
    if (!m_expanded.remove(rowId))
        m_expanded.insert(rowId);
    const int row = indexOf(rowId);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {IsExpandedRole});
}

SubFileListModel *TransferRowListModel::subFilesOf(const AnyTransferRow &row) const
{
    // Created on first request, so rows whose files are never asked for cost nothing. The
    // reference is the hash slot itself, so assigning to it stores the list for later calls. This
    // model is the parent and owns it until a removal or reset schedules its deletion.
    SubFileListModel *&files = m_subFiles[row.id];
    if (!files) {
        files = new SubFileListModel(const_cast<TransferRowListModel *>(this));
        files->setFiles(row.subFiles, row.isUpload);
    }
    return files;
}

int TransferRowListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent yields zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TransferRowListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AnyTransferRow &row = m_rows.at(index.row());
    switch (role) {
    case IdRole: return row.id;
    case NameRole: return row.name;
    case ProgressRole: return row.progress;
    case IsActiveRole: return row.isActive;
    case IsPausedRole: return row.isPaused;
    case IsUploadRole: return row.isUpload;
    case IsEnumeratingRole: return row.isEnumerating;
    case IsCompletedRole: return row.isCompleted;
    case IsFolderRole: return row.isFolder;
    case PhaseMessageRole: return row.phaseMessage;
    case SpeedRole: return row.speed;
    case EtaRole: return row.eta;
    case BytesProgressRole: return row.bytesProgress;
    case DestinationNameRole: return row.destinationName.value_or(QString());
    case ErrorMessageRole: return row.errorMessage.value_or(QString());
    // Tells an absent error from one with empty text, which ErrorMessageRole returns alike as an
    // empty string.
    case HasErrorRole: return row.errorMessage.has_value();
    case PausedMetaRole: return row.pausedMeta.value_or(QString());
    case BadgeSymbolRole: return row.status.symbol;
    case BadgeTextRole: return row.status.text;
    case BadgeColorRole: return row.status.color;
    case BadgeTooltipRole: return row.status.tooltip;
    case ActionsRole: return offeredActions(row);
    case ReportKindRole: return row.reportKind;
    case ReportSourceRole: return row.reportSource.value_or(QString());
    case SubFileCountRole: return int(row.subFiles.size());
    case FailedSubFileCountRole: return TransferRowPresentation::failedSubFileCount(row);
    case SecondLineRole: return secondLineName(TransferRowPresentation::secondLine(row));
    case ErrorSummaryRole: return TransferRowPresentation::errorSummaryText(row);
    case TrailingRole: return trailingName(TransferRowPresentation::trailing(row));
    case KindColorRole: return TransferRowPresentation::kindColor(row);
    case TileSymbolRole: return TransferRowPresentation::tileSymbol(row);
    case TileSymbolColorRole: return TransferRowPresentation::tileSymbolColor(row);
    case ShowsBarRole: return TransferRowPresentation::showsProgressBar(row);
    case BarValueRole: return TransferRowPresentation::progressBarValue(row);
    case BarAccessibleValueRole: return TransferRowPresentation::progressAccessibleValue(row);
    case PauseResumeKindRole: return TransferRowPresentation::pauseResumeKind(row);
    case ResumeBusyRole: return TransferRowPresentation::isResumeBusy(row);
    case AccessibleNameRole: return TransferRowPresentation::accessibleName(row);
    case AccessibleStatusRole: return TransferRowPresentation::accessibleStatus(row);
    // An id can stay marked as expanded while its row has no files; the view then sees it closed.
    case IsExpandedRole: return m_expanded.contains(row.id) && !row.subFiles.isEmpty();
    // A null object pointer rather than an invalid variant keeps the role's type the same for rows
    // without files.
    case SubFilesRole: return row.subFiles.isEmpty() ? QVariant::fromValue<QObject *>(nullptr)
                                                    : QVariant::fromValue<QObject *>(subFilesOf(row));
    case HasDetailsRole: return TransferRowPresentation::hasDetails(row);
    default: return {};
    }
}

QHash<int, QByteArray> TransferRowListModel::roleNames() const
{
    // QML delegates reach a role only by its name here, so a new entry in Role needs one in this
    // table as well as a case in data().
    return {{IdRole, "rowId"},
            {NameRole, "name"},
            {ProgressRole, "progress"},
            {IsActiveRole, "isActive"},
            {IsPausedRole, "isPaused"},
            {IsUploadRole, "isUpload"},
            {IsEnumeratingRole, "isEnumerating"},
            {IsCompletedRole, "isCompleted"},
            {IsFolderRole, "isFolder"},
            {PhaseMessageRole, "phaseMessage"},
            {SpeedRole, "speed"},
            {EtaRole, "eta"},
            {BytesProgressRole, "bytesProgress"},
            {DestinationNameRole, "destinationName"},
            {ErrorMessageRole, "errorMessage"},
            {HasErrorRole, "hasError"},
            {PausedMetaRole, "pausedMeta"},
            {BadgeSymbolRole, "badgeSymbol"},
            {BadgeTextRole, "badgeText"},
            {BadgeColorRole, "badgeColor"},
            {BadgeTooltipRole, "badgeTooltip"},
            {ActionsRole, "actions"},
            {ReportKindRole, "reportKind"},
            {ReportSourceRole, "reportSource"},
            {SubFileCountRole, "subFileCount"},
            {FailedSubFileCountRole, "failedSubFileCount"},
            {SecondLineRole, "secondLine"},
            {ErrorSummaryRole, "errorSummary"},
            {TrailingRole, "trailing"},
            {KindColorRole, "kindColor"},
            {TileSymbolRole, "tileSymbol"},
            {TileSymbolColorRole, "tileSymbolColor"},
            {ShowsBarRole, "showsBar"},
            {BarValueRole, "barValue"},
            {BarAccessibleValueRole, "barAccessibleValue"},
            {PauseResumeKindRole, "pauseResumeKind"},
            {ResumeBusyRole, "resumeBusy"},
            {AccessibleNameRole, "accessibleName"},
            {AccessibleStatusRole, "accessibleStatus"},
            {IsExpandedRole, "isExpanded"},
            {SubFilesRole, "subFiles"},
            {HasDetailsRole, "hasDetails"}};
}

#include "moc_TransferRowListModel.cpp"
