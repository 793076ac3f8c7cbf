#pragma once

#include "uploads/protocol/UploadTask.h"

#include <QAbstractListModel>
#include <QList>

// The files of one folder transfer as the expanded row lists them, in the
// order of the task's list, without limit. A new list with the same files in the
// same order only refreshes the rows in place (the list keeps its scroll
// position); the list is shared with the task, never copied per row.
class SubFileListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        FileNameRole,
        IconRole, // "ring", "spinner" or "symbol"
        SymbolRole,
        IconColorRole,
        FractionRole,
        ShowsBarRole,
        BarAccessibleValueRole,
        TrailingTextRole,
        TrailingStyleRole, // "none", "label", "monospaced", "running"
        TrailingColorRole,
        SizeLineRole,
        ErrorLineRole,
        NameDimmedRole,
        IsLastRole,
        KindColorRole,
    };

    explicit SubFileListModel(QObject *parent = nullptr);

    void setFiles(const QList<SubFileProgress> &files, bool isUpload);
    const QList<SubFileProgress> &files() const { return m_files; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QList<SubFileProgress> m_files;
    bool m_isUpload = false;
};
