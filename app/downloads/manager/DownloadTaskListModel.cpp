/*
 * Turns successive snapshots of the download queue into one of three view notifications: rows
 * inserted at the end, a full reset, or a single dataChanged range. The publish method compares
 * the new list with the stored one by task id and by DownloadTask::sameForViews, then replaces the
 * stored list. Row counts and role values are read from that stored copy alone, so what views read
 * changes only through publish. Texts and the per-file maps of a folder are built when a view asks
 * for them.
 */
#include "downloads/manager/DownloadTaskListModel.h"

#include "downloads/engine/DownloadFormatters.h"

#include <QVariantList>
#include <algorithm>
#include <QVariantMap>

namespace {

// The uploading value marks a file in motion and is given out as "downloading", the word the rows
// of this model use. A value outside the enumerators yields an empty string.
QString subFileStatusText(SubFileProgress::Status status)
{
    switch (status) {
    case SubFileProgress::Status::waiting:
        return QStringLiteral("waiting");
    case SubFileProgress::Status::uploading:
        return QStringLiteral("downloading");
    case SubFileProgress::Status::done:
        return QStringLiteral("done");
    case SubFileProgress::Status::skipped:
        return QStringLiteral("skipped");
    case SubFileProgress::Status::failed:
        return QStringLiteral("failed");
    }
    return {};
}

// The maps are built anew on every read of SubFilesRole, so the cost grows with the number of
// files; SubFileCountRole gives the count without it.
QVariantList subFileRows(const QList<SubFileProgress> &rows)
{
    QVariantList list;
    list.reserve(rows.size());
    for (const SubFileProgress &row : rows) {
        QVariantMap map;
        map.insert(QStringLiteral("fileName"), row.fileName);
        map.insert(QStringLiteral("sizeText"), row.sizeText().value_or(QString()));
        map.insert(QStringLiteral("status"), subFileStatusText(row.status));
        map.insert(QStringLiteral("bytesReceived"), row.bytesReceived);
        map.insert(QStringLiteral("totalBytes"), row.totalBytes);
        // 50 of 200 bytes gives 0.25, and 150 of 100 is capped at 1.0. With no known total there
        // is nothing to divide by, so a done file counts as full and any other as 0.
        const double progress = row.totalBytes > 0 ? std::min(1.0, double(row.bytesReceived) / double(row.totalBytes))
                                                   : (row.status == SubFileProgress::Status::done ? 1.0 : 0.0);
        map.insert(QStringLiteral("progress"), progress);
        map.insert(QStringLiteral("speed"), row.speed);
        // The upper bound keeps the value inside the range of qint64, since converting a larger
        // double is undefined. A zero, negative or NaN speed fails the test too and shows no text.
        map.insert(QStringLiteral("speedText"),
                   row.speed > 0 && row.speed < 9.0e18 ? DownloadFormatters::speedText(qint64(row.speed)) : QString());
        map.insert(QStringLiteral("errorMessage"), row.errorMessage.value_or(QString()));
        list.append(map);
    }
    return list;
}

}

DownloadTaskListModel::DownloadTaskListModel(QObject *parent) : QAbstractListModel(parent) {}

int DownloadTaskListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant DownloadTaskListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_tasks.size())
        return {};
    const DownloadTask &task = m_tasks.at(index.row());
    switch (role) {
    case IdRole:
        // Upper case without braces is the form of the id that views receive, so text compared
        // with it must use the same form.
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
    case IsEnumeratingRole:
        return task.isEnumerating;
    case SubFilesRole:
        return subFileRows(task.subFiles);
    case SubFileCountRole:
        return int(task.subFiles.size());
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
        {IsEnumeratingRole, "isEnumerating"},
        {SubFilesRole, "subFiles"},
        {SubFileCountRole, "subFileCount"},
    };
}

void DownloadTaskListModel::publish(const QList<DownloadTask> &tasks)
{
    bool sameRows = tasks.size() == m_tasks.size();
    for (qsizetype i = 0; sameRows && i < tasks.size(); ++i)
        sameRows = tasks.at(i).id == m_tasks.at(i).id;
    // True only when the old list is an unchanged prefix of the new one. From [A, B] to [A, B, C]
    // it holds and row 2 is inserted; if B also looks different, it fails and the model resets,
    // because an insertion would not tell views about B.
    bool appended = !sameRows && tasks.size() > m_tasks.size();
    for (qsizetype i = 0; appended && i < m_tasks.size(); ++i)
        appended = tasks.at(i).id == m_tasks.at(i).id && DownloadTask::sameForViews(tasks.at(i), m_tasks.at(i));
    if (appended) {
        // New tasks at the end: the rows already shown stay as they are.
        beginInsertRows({}, int(m_tasks.size()), int(tasks.size()) - 1);
        // The list is replaced between the begin and end calls, as Qt requires, so the row count
        // changes exactly where views expect it.
        m_tasks = tasks;
        endInsertRows();
        ++m_updateCount;
        Q_EMIT countChanged();
        return;
    }
    if (!sameRows) {
        // Compared before the assignment below overwrites the old size. A mere reordering
        // therefore resets the rows without countChanged.
        const bool countChanges = tasks.size() != m_tasks.size();
        beginResetModel();
        m_tasks = tasks;
        endResetModel();
        ++m_updateCount;
        if (countChanges)
            Q_EMIT countChanged();
        return;
    }
    // The range runs from the first to the last differing row: if rows 1 and 4 changed, rows 1 to
    // 4 are reported, including the unchanged 2 and 3.
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        if (!DownloadTask::sameForViews(tasks.at(i), m_tasks.at(i))) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Stored even when no row looks different, so tasks() returns the latest fields. It precedes
    // dataChanged because views may read the new values while handling that signal.
    m_tasks = tasks;
    if (first < 0)
        return;
    ++m_updateCount;
    Q_EMIT dataChanged(index(int(first)), index(int(last)));
}

#include "moc_DownloadTaskListModel.cpp"
