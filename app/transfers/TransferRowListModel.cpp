#include "transfers/TransferRowListModel.h"

#include "transfers/SubFileListModel.h"
#include "transfers/TransferRowPresentation.h"


namespace {

struct NamedAction {
    const char *name;
    AnyTransferRow::Action AnyTransferRow::*member;
};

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
        if (row.*action.member)
            names << QString::fromLatin1(action.name);
    }
    return names;
}

bool sameSubFiles(const QList<SubFileProgress> &a, const QList<SubFileProgress> &b)
{
    if (a.isSharedWith(b))
        return true;
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const SubFileProgress &x = a.at(i);
        const SubFileProgress &y = b.at(i);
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

}

TransferRowListModel::TransferRowListModel(QObject *parent) : QAbstractListModel(parent) {}

TransferRowListModel::~TransferRowListModel() = default;

void TransferRowListModel::noteFailedFiles(const AnyTransferRow &row)
{
    const int failed = TransferRowPresentation::failedSubFileCount(row);
    const auto seen = m_failedFiles.constFind(row.id);
    if (failed > 0 && (seen == m_failedFiles.cend() || *seen != failed))
        m_expanded.insert(row.id);
    m_failedFiles.insert(row.id, failed);
}

void TransferRowListModel::setRows(QList<AnyTransferRow> rows)
{
    for (const AnyTransferRow &row : rows)
        noteFailedFiles(row);
    bool sameOrder = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameOrder && i < rows.size(); ++i)
        sameOrder = rows.at(i).id == m_rows.at(i).id;

    if (sameOrder) {
        QList<int> changed;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            if (!sameLook(rows.at(i), m_rows.at(i)))
                changed << int(i);
        }
        m_rows = std::move(rows);
        for (int row : changed) {
            if (SubFileListModel *files = m_subFiles.value(m_rows.at(row).id))
                files->setFiles(m_rows.at(row).subFiles, m_rows.at(row).isUpload);
            Q_EMIT dataChanged(index(row), index(row));
            ++m_changedRowCount;
        }
        return;
    }

    const qsizetype oldCount = m_rows.size();
    beginResetModel();
    m_rows = std::move(rows);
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

int TransferRowListModel::indexOf(const QString &rowId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).id == rowId)
            return int(i);
    }
    return -1;
}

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
    if (!m_expanded.remove(rowId))
        m_expanded.insert(rowId);
    const int row = indexOf(rowId);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row), {IsExpandedRole});
}

SubFileListModel *TransferRowListModel::subFilesOf(const AnyTransferRow &row) const
{
    SubFileListModel *&files = m_subFiles[row.id];
    if (!files) {
        files = new SubFileListModel(const_cast<TransferRowListModel *>(this));
        files->setFiles(row.subFiles, row.isUpload);
    }
    return files;
}

int TransferRowListModel::rowCount(const QModelIndex &parent) const
{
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
    case IsExpandedRole: return m_expanded.contains(row.id) && !row.subFiles.isEmpty();
    case SubFilesRole: return row.subFiles.isEmpty() ? QVariant::fromValue<QObject *>(nullptr)
                                                    : QVariant::fromValue<QObject *>(subFilesOf(row));
    case HasDetailsRole: return TransferRowPresentation::hasDetails(row);
    default: return {};
    }
}

QHash<int, QByteArray> TransferRowListModel::roleNames() const
{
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
