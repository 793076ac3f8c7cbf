#pragma once

#include "transfers/AnyTransferRow.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

#include <memory>

class SubFileListModel;

// The rows of the panel's current page for the views. A new page that keeps
// some of the rows reaches the views as removals, moves and insertions of single
// rows, then dataChanged over the rows that look different, so neither progress
// nor a change of order (a download finishing, another queued) resets the list:
// hover, scroll position and expansion stay. Only a page that keeps no row (a
// new filter or page) is one reset. Whether a row's file list is open is kept
// here by row id, so it survives resets, and it opens by itself when a file of
// the folder fails. Main thread.
class TransferRowListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        ProgressRole,
        IsActiveRole,
        IsPausedRole,
        IsUploadRole,
        IsEnumeratingRole,
        IsCompletedRole,
        IsFolderRole,
        PhaseMessageRole,
        SpeedRole,
        EtaRole,
        BytesProgressRole,
        DestinationNameRole,
        ErrorMessageRole,
        HasErrorRole,
        PausedMetaRole,
        BadgeSymbolRole,
        BadgeTextRole,
        BadgeColorRole,
        BadgeTooltipRole,
        ActionsRole, // list of the actions the row offers: "pause", "resume", ...
        ReportKindRole,
        ReportSourceRole,
        SubFileCountRole,
        FailedSubFileCountRole,
        SecondLineRole, // "none", "enumerating", "error", "paused", "detail"
        ErrorSummaryRole,
        TrailingRole, // "errorActions", "actionsMenu", "badgeOnly"
        KindColorRole,
        TileSymbolRole,
        TileSymbolColorRole,
        ShowsBarRole,
        BarValueRole,
        BarAccessibleValueRole,
        PauseResumeKindRole,
        ResumeBusyRole,
        AccessibleNameRole,
        AccessibleStatusRole,
        IsExpandedRole,
        SubFilesRole,
        HasDetailsRole,
    };

    explicit TransferRowListModel(QObject *parent = nullptr);
    ~TransferRowListModel() override;

    void setRows(QList<AnyTransferRow> rows);
    const QList<AnyTransferRow> &rows() const { return m_rows; }
    // Resets and in-place updates the views were told about.
    qint64 resetCount() const { return m_resetCount; }
    qint64 changedRowCount() const { return m_changedRowCount; }

    // Runs one action of a row ("pause", "resume", "cancel", "retry", "reveal",
    // "copyReport", "openDrive", "copyLink", "prioritize"); false when the row
    // does not offer it (it may have changed since it was drawn).
    Q_INVOKABLE bool trigger(const QString &rowId, const QString &action);
    Q_INVOKABLE void toggleExpanded(const QString &rowId);
    bool isExpanded(const QString &rowId) const { return m_expanded.contains(rowId); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void resetTo(QList<AnyTransferRow> rows);
    // The steps from the list the views have to `rows`, each told to them.
    void removeRowsNotIn(const QHash<QString, qsizetype> &wanted);
    void moveKeptRowsInto(const QHash<QString, qsizetype> &wanted);
    void insertRowsMissingFrom(const QList<AnyTransferRow> &rows);
    void updateRowsThatLookDifferent(QList<AnyTransferRow> rows);
    SubFileListModel *subFilesOf(const AnyTransferRow &row) const;
    void noteFailedFiles(const AnyTransferRow &row);
    int indexOf(const QString &rowId) const;

    QList<AnyTransferRow> m_rows;
    QSet<QString> m_expanded;
    QHash<QString, int> m_failedFiles; // row id -> failed files seen last time
    mutable QHash<QString, SubFileListModel *> m_subFiles;
    qint64 m_resetCount = 0;
    qint64 m_changedRowCount = 0;
};
