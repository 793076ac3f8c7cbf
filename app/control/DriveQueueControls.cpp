/*
 * Describes the Drive download and upload queues to the control commands and passes their controls
 * on to the managers. Both entries() methods walk the manager's tasks, reduce each state to a
 * shared phase with phaseOf, and build the JSON item from that phase and the task's fields.
 * DriveUploadTarget reads the same upload manager, both to list uploads and to find which ones an
 * enqueue added. No task is cached here, so each call shows the queue as it stands then.
 */
#include "control/DriveQueueControls.h"

#include "downloads/manager/DownloadManager.h"
#include "uploads/manager/UploadManager.h"

#include <QSet>

namespace {

using Phase = ControlledQueue::Phase;

// An unset value leaves the key out of the item altogether, instead of writing null or an empty
// text.
void insertWhenSet(QJsonObject &item, const QString &key, const std::optional<QString> &value)
{
    if (value)
        item.insert(key, *value);
}

// The states that are over share one phase because no control tells them apart; statusWord goes
// back to the state itself to name the outcome.
Phase phaseOf(DownloadTask::State state)
{
    switch (state) {
    case DownloadTask::State::waiting:
        return Phase::waiting;
    case DownloadTask::State::downloading:
        return Phase::running;
    case DownloadTask::State::paused:
        return Phase::paused;
    case DownloadTask::State::done:
    case DownloadTask::State::skipped:
    case DownloadTask::State::cancelled:
    case DownloadTask::State::failed:
        break;
    }
    return Phase::ended;
}

// Same mapping as for downloads, written again because the upload states are a separate enum.
Phase phaseOf(UploadTask::State state)
{
    switch (state) {
    case UploadTask::State::waiting:
        return Phase::waiting;
    case UploadTask::State::uploading:
        return Phase::running;
    case UploadTask::State::paused:
        return Phase::paused;
    case UploadTask::State::done:
    case UploadTask::State::skipped:
    case UploadTask::State::cancelled:
    case UploadTask::State::failed:
        break;
    }
    return Phase::ended;
}

// The status words of a Drive transfer; `running` is "baixando" or "enviando".
template <typename State>
QString statusWord(State state, Phase phase, const QString &running)
{
    // The phase settles the word for transfers that are still open. Only an ended one needs its
    // state, whose enumerators done, skipped and cancelled have the same names in both enums, so
    // one template serves both queues.
    switch (phase) {
    case Phase::waiting:
        return QStringLiteral("na fila");
    case Phase::running:
    case Phase::finishing:
        return running;
    case Phase::paused:
        return QStringLiteral("pausado");
    case Phase::ended:
        break;
    }
    if (state == State::done)
        return QStringLiteral("concluído");
    if (state == State::skipped)
        return QStringLiteral("ignorado");
    if (state == State::cancelled)
        return QStringLiteral("cancelado");
    // Of the ended states only failed is left here. An ended upload in state done has already
    // returned "concluído" above.
    return QStringLiteral("erro");
}

}

QList<ControlledQueue::Entry> DownloadQueueControl::entries() const
{
    QList<Entry> entries;
    for (const DownloadTask &task : m_downloads.tasks()) {
        // Computed once and used for both the status word and the entry's phase, so the two agree.
        const Phase phase = phaseOf(task.status.state);
        QJsonObject item{
            {QStringLiteral("id"), ControlledQueueText::idText(task.id)},
            {QStringLiteral("tipo"), task.file.isFolder() ? QStringLiteral("download de pasta do Drive")
                                                          : QStringLiteral("download do Drive")},
            {QStringLiteral("nome"), task.file.name},
            {QStringLiteral("progresso"), ControlledQueueText::progressText(task.progress)},
            {QStringLiteral("conta"), task.accountEmail},
            {QStringLiteral("status"), statusWord(task.status.state, phase, QStringLiteral("baixando"))},
        };
        // The message is added only for a failed task, so the presence of "erro" itself tells the
        // caller that the transfer failed.
        if (task.status.state == DownloadTask::State::failed)
            item.insert(QStringLiteral("erro"), task.status.failureMessage);
        // Depends on the path being set, not on the state.
        insertWhenSet(item, QStringLiteral("arquivo"), task.localPath);
        entries.append({task.id, phase, item});
    }
    return entries;
}

void DownloadQueueControl::pause(const QUuid &id)
{
    // The id goes on as it came, with no check of the phase here; a caller that cares about it
    // reads entries() first.
    m_downloads.pause(id);
}

void DownloadQueueControl::resume(const QUuid &id)
{
    m_downloads.resume(id);
}

void DownloadQueueControl::cancel(const QUuid &id)
{
    m_downloads.cancel(id);
}

QList<ControlledQueue::Entry> UploadQueueControl::entries() const
{
    QList<Entry> entries;
    for (const UploadTask &task : m_uploads.tasks()) {
        const Phase phase = phaseOf(task.status.state);
        // Unlike a download, an upload names its local file under "origem", which is always
        // present, and has no "arquivo".
        QJsonObject item{
            {QStringLiteral("id"), ControlledQueueText::idText(task.id)},
            {QStringLiteral("tipo"), task.isFolderUpload ? QStringLiteral("envio de pasta ao Drive")
                                                         : QStringLiteral("envio ao Drive")},
            {QStringLiteral("nome"), task.fileName},
            {QStringLiteral("progresso"), ControlledQueueText::progressText(task.progress)},
            {QStringLiteral("conta"), task.accountEmail},
            {QStringLiteral("origem"), task.filePath},
            {QStringLiteral("status"), statusWord(task.status.state, phase, QStringLiteral("enviando"))},
        };
        if (task.status.state == UploadTask::State::failed)
            item.insert(QStringLiteral("erro"), task.status.failureMessage);
        // The link and the id are tested separately, so an item may carry one without the other.
        insertWhenSet(item, QStringLiteral("link_drive"), task.remoteLink);
        insertWhenSet(item, QStringLiteral("id_drive"), task.remoteFileID);
        entries.append({task.id, phase, item});
    }
    return entries;
}

void UploadQueueControl::pause(const QUuid &id)
{
    m_uploads.pause(id);
}

void UploadQueueControl::resume(const QUuid &id)
{
    m_uploads.resume(id);
}

void UploadQueueControl::cancel(const QUuid &id)
{
    m_uploads.cancel(id);
}

QList<ControlUploadTarget::QueuedUpload> DriveUploadTarget::uploads() const
{
    QList<QueuedUpload> uploads;
    // Finished uploads are listed too, told apart by the last field.
    for (const UploadTask &task : m_uploads.tasks())
        uploads.append({task.id, task.folderID, task.filePath, task.isUnfinished()});
    return uploads;
}

QList<QUuid> DriveUploadTarget::enqueue(const QList<ConfirmedSource> &sources, const QString &folderID,
                                        const std::optional<QString> &folderName)
{
    // The new uploads are found by comparing the queue before and after. With A and B queued and C
    // and D added, `before` holds A and B, and the result is C and D wherever the manager placed
    // them. The ids must be collected before the call, or the new ones would count as old.
    QSet<QUuid> before;
    for (const UploadTask &task : m_uploads.tasks())
        before.insert(task.id);
    m_uploads.enqueueConfirmed(sources, folderID, folderName);
    QList<QUuid> added;
    // The tasks are fetched again to see the additions, and walking them in order gives the result
    // its queue order. If nothing was added, the list is empty.
    for (const UploadTask &task : m_uploads.tasks()) {
        if (!before.contains(task.id))
            added.append(task.id);
    }
    return added;
}
