#include "downloads/manager/DownloadTaskListModel.h"

DownloadTaskListModel::DownloadTaskListModel(QObject *parent) : QAbstractListModel(parent) {}

int DownloadTaskListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant DownloadTaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_tasks.size())
        return {};
    const DownloadTask &task = m_tasks.at(index.row());
    switch (role) {
    case IdRole:
        return task.id.toString(QUuid::WithoutBraces).toUpper();
    case Qt::DisplayRole:
    case NameRole:
        return task.file.name;
    case StatusRole:
        return task.status.rawValue();
    case FailureMessageRole:
        return task.status.failureMessage;
    case ProgressRole:
        return task.progress;
    case SpeedTextRole:
        return task.speedText();
    case BytesProgressTextRole:
        return task.bytesProgressText();
    case FinishedSizeTextRole:
        return task.finishedSizeText();
    case PhaseMessageRole:
        return task.phaseMessage;
    case IsFolderRole:
        return task.isFolder();
    case LocalPathRole:
        return task.localPath.value_or(QString());
    case AccountEmailRole:
        return task.accountEmail;
    default:
        return {};
    }
}

QHash<int, QByteArray> DownloadTaskListModel::roleNames() const
{
    return {
        {IdRole, "taskId"},
        {NameRole, "name"},
        {StatusRole, "status"},
        {FailureMessageRole, "failureMessage"},
        {ProgressRole, "progress"},
        {SpeedTextRole, "speedText"},
        {BytesProgressTextRole, "bytesProgressText"},
        {FinishedSizeTextRole, "finishedSizeText"},
        {PhaseMessageRole, "phaseMessage"},
        {IsFolderRole, "isFolder"},
        {LocalPathRole, "localPath"},
        {AccountEmailRole, "accountEmail"},
    };
}

void DownloadTaskListModel::publish(const QList<DownloadTask> &tasks)
{
    bool sameRows = tasks.size() == m_tasks.size();
    for (qsizetype i = 0; sameRows && i < tasks.size(); ++i)
        sameRows = tasks.at(i).id == m_tasks.at(i).id;
    bool appended = !sameRows && tasks.size() > m_tasks.size();
    for (qsizetype i = 0; appended && i < m_tasks.size(); ++i)
        appended = tasks.at(i).id == m_tasks.at(i).id && DownloadTask::sameForViews(tasks.at(i), m_tasks.at(i));
    if (appended) {
        // New tasks at the end: the rows already shown stay as they are.
        beginInsertRows({}, int(m_tasks.size()), int(tasks.size()) - 1);
        m_tasks = tasks;
        endInsertRows();
        ++m_updateCount;
        Q_EMIT countChanged();
        return;
    }
    if (!sameRows) {
        const bool countChanges = tasks.size() != m_tasks.size();
        beginResetModel();
        m_tasks = tasks;
        endResetModel();
        ++m_updateCount;
        if (countChanges)
            Q_EMIT countChanged();
        return;
    }
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (!DownloadTask::sameForViews(tasks.at(i), m_tasks.at(i))) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    m_tasks = tasks;
    if (first < 0)
        return;
    ++m_updateCount;
    Q_EMIT dataChanged(index(int(first)), index(int(last)));
}
