#pragma once

#include <QAbstractListModel>
#include <QPointer>

class UploadManager;

// The upload queue as rows for the transfers panel: one row per UploadTask, in
// the queue's order. A change of the whole list resets the model; a change of one
// task updates its row. The rows carry display-ready values (raw state names,
// texts made here), so the view only binds.
class UploadTaskListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        TaskIDRole = Qt::UserRole + 1,
        FileNameRole,
        StateRole, // "waiting", "uploading", "paused", "done", "skipped", "cancelled", "failed"
        FailureMessageRole,
        PhaseMessageRole,
        ProgressRole,
        SpeedTextRole,
        BytesUploadedRole,
        BytesTotalRole,
        IsFolderUploadRole,
        DestinationFolderNameRole,
        RemoteLinkRole,
        SubFileCountRole,
    };
    Q_ENUM(Role)

    explicit UploadTaskListModel(UploadManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QPointer<UploadManager> m_manager;
};
