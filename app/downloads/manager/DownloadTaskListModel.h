#pragma once

#include "downloads/manager/DownloadTask.h"

#include <QAbstractListModel>
#include <QList>

// The download queue as the transfers panel observes it: one row per task, in
// queue order. The queue hands it each new whole list; a list with the same
// tasks in the same order becomes one dataChanged over the rows that changed,
// any other change one reset, so a burst of progress costs the views one update.
// Main thread.
class DownloadTaskListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        NameRole,
        StatusRole,
        FailureMessageRole,
        ProgressRole,
        SpeedTextRole,
        BytesProgressTextRole,
        FinishedSizeTextRole,
        PhaseMessageRole,
        IsFolderRole,
        LocalPathRole,
        AccountEmailRole,
        // A folder task: listing its tree, its per-file rows (a list of maps with
        // fileName, sizeText, status ("waiting", "downloading", "done", "skipped",
        // "failed"), bytesReceived, totalBytes, progress, speed, speedText and
        // errorMessage) and how many there are.
        IsEnumeratingRole,
        SubFilesRole,
        SubFileCountRole,
    };

    explicit DownloadTaskListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void publish(const QList<DownloadTask> &tasks);
    const QList<DownloadTask> &tasks() const { return m_tasks; }

    // Changes the views were told about (resets and dataChanged batches).
    qint64 updateCount() const { return m_updateCount; }

Q_SIGNALS:
    void countChanged();

private:
    QList<DownloadTask> m_tasks;
    qint64 m_updateCount = 0;
};
