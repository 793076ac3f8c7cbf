#pragma once

#include "conflicts/ConflictInfo.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QUuid>

class ConflictCoordinator;

// The rows of the bulk conflict sheet: the conflicts the coordinator published
// as one list, each with its own answer, a selection, and the sheet's ways to
// answer (skip all, cancel, confirm). The list is read from the coordinator
// when the sheet is shown; the answers go back through resolveBulk().
class BulkConflictSheetModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString countText READ countText NOTIFY rowsChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool isShown READ isShown NOTIFY isShownChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, FileNameRole, HashesMatchRole, ResolutionRole, SelectedRole, SizesRole };

    explicit BulkConflictSheetModel(ConflictCoordinator &coordinator, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ConflictInfo> &conflicts() const { return m_conflicts; }
    // A row's size line: "Existente: <size or ?>", then " · Novo: <size>" only
    // when the contents are not known to match and the incoming size is known.
    static QString sizesText(const ConflictInfo &info);
    QString countText() const;
    bool hasSelection() const { return !m_selected.isEmpty(); }
    // The sheet shows while the coordinator publishes a list.
    bool isShown() const;

    // The sheet came up: its rows are the coordinator's list as it is now.
    Q_INVOKABLE void loadConflicts();
    // "replace", "ignore" or "rename"; other texts change nothing.
    Q_INVOKABLE void setAllResolutions(const QString &resolution);
    Q_INVOKABLE void setSelectedResolutions(const QString &resolution);
    Q_INVOKABLE void setResolution(int row, const QString &resolution);
    Q_INVOKABLE void setSelected(int row, bool selected);
    Q_INVOKABLE void toggleSelectAll();
    Q_INVOKABLE void skipAll();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void cancel();
    // The sheet went away by any other means than its buttons: a list still
    // published is answered as cancelled, so its requester does not wait forever.
    Q_INVOKABLE void sheetClosed();

Q_SIGNALS:
    void rowsChanged();
    void selectionChanged();
    void isShownChanged();

private:
    void resolveWith(QList<ConflictInfo> answered);
    void rowsUpdated(int first, int last);

    QPointer<ConflictCoordinator> m_coordinator;
    QList<ConflictInfo> m_conflicts;
    QSet<QUuid> m_selected;
};
