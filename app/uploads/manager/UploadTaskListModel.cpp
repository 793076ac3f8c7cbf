/*
 * Shows the manager's tasks as rows without keeping a copy: rowCount() and data() read the
 * manager's list at each call. The manager's two signals tell the view when to read again, either
 * everything or one row. Rows are therefore positions in that list, valid only until it next
 * changes.
 */
#include "uploads/manager/UploadTaskListModel.h"

#include "uploads/manager/UploadManager.h"

namespace {

QString stateName(UploadTask::State state)
{
    switch (state) {
    case UploadTask::State::failed:
        return QStringLiteral("failed");
    case UploadTask::State::waiting:
        return QStringLiteral("waiting");
    case UploadTask::State::uploading:
        return QStringLiteral("uploading");
    case UploadTask::State::paused:
        return QStringLiteral("paused");
    case UploadTask::State::done:
        return QStringLiteral("done");
    case UploadTask::State::skipped:
        return QStringLiteral("skipped");
    case UploadTask::State::cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only by a value outside the listed states. Without a default case, a compiler that
    // checks switches can point out a newly added state.
    return {};
}

// An absent text becomes an invalid QVariant, which QML sees as undefined, so the view can tell it
// from a text that is present but empty.
QVariant optionalText(const std::optional<QString> &text)
{
    return text ? QVariant(*text) : QVariant();
}

}

UploadTaskListModel::UploadTaskListModel(UploadManager &manager, QObject *parent)
    : QAbstractListModel(parent), m_manager(&manager)
{
    // The signal comes after the list has changed, as in appendTask, too late to announce single
    // insertions. The reset makes the view read all rows again.
    connect(&manager, &UploadManager::tasksChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&manager, &UploadManager::taskChanged, this, [this](int row) {
        // With three tasks, rows 0 to 2 pass while -1 and 3 are dropped. No roles are named, so
        // the view takes all of the row's values as changed.
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row), index(row));
    });
    // The manager empties the list (one reset) before it goes; the pointer then
    // clears itself.
}

int UploadTaskListModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !m_manager)
        return 0;
    return static_cast<int>(m_manager->tasks().size());
}

QVariant UploadTaskListModel::data(const QModelIndex &index, int role) const
{
    // rowCount() is 0 once the manager is gone, so this test also keeps the null pointer from
    // being followed below.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const UploadTask &task = m_manager->tasks().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return task.fileName;
    case TaskIDRole:
        return task.id.toString(QUuid::WithoutBraces);
    case StateRole:
        return stateName(task.status.state);
    case FailureMessageRole:
        return task.status.state == UploadTask::State::failed ? task.status.failureMessage : QString();
    case PhaseMessageRole:
        return task.phaseMessage;
    case ProgressRole:
        return task.progress;
    case SpeedTextRole:
        return task.speedText();
    case BytesUploadedRole:
        return task.bytesUploaded;
    case BytesTotalRole:
        return task.bytesTotal;
    case IsFolderUploadRole:
        return task.isFolderUpload;
    case DestinationFolderNameRole:
        return optionalText(task.destinationFolderName);
    case RemoteLinkRole:
        return optionalText(task.remoteLink);
    case SubFileCountRole:
        return static_cast<int>(task.subFiles.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> UploadTaskListModel::roleNames() const
{
    // QML delegates bind by these names, so a new role needs an entry here as well as in the enum
    // and in data().
    return {
        {TaskIDRole, "taskId"},
        {FileNameRole, "fileName"},
        {StateRole, "state"},
        {FailureMessageRole, "failureMessage"},
        {PhaseMessageRole, "phaseMessage"},
        {ProgressRole, "progress"},
        {SpeedTextRole, "speedText"},
        {BytesUploadedRole, "bytesUploaded"},
        {BytesTotalRole, "bytesTotal"},
        {IsFolderUploadRole, "isFolderUpload"},
        {DestinationFolderNameRole, "destinationFolderName"},
        {RemoteLinkRole, "remoteLink"},
        {SubFileCountRole, "subFileCount"},
    };
}

#include "moc_UploadTaskListModel.cpp"
