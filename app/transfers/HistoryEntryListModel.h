#pragma once

#include "foundation/HistoryEntry.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>

// The rows of the history table: the entries the view's filters keep, in the
// store's order, with every cell's text made here. Whether a row's file still
// exists is asked once per new list, not at every draw.
class HistoryEntryListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        TypeLabelRole,
        TypeIconRole,
        TypeColorRole,
        SizeTextRole,
        DurationTextRole,
        SpeedTextRole,
        DateTextRole,
        StatusLabelRole,
        StatusIconRole,
        StatusColorRole,
        CanRevealRole,
    };

    explicit HistoryEntryListModel(QObject *parent = nullptr);

    void setEntries(QList<HistoryEntry> entries, const QDateTime &reference);
    const QList<HistoryEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<HistoryEntry> m_entries;
    QList<bool> m_fileExists;
    QDateTime m_reference;
};
