/*
 * Walks the download and upload lists to build one page of rows for a filter, with active and
 * finished tasks handled apart. activeRows and historyRows take their total from the summary but
 * their rows from the live lists, so both must describe the same moment. Downloads are walked
 * before uploads with one offset and one row list between them, which lets a page start in the
 * first list and end in the second. Tasks that land on the page go to one of four row makers,
 * whose queue actions hold the sources pointer and the task's id.
 */
#include "transfers/TransferRowsBuilder.h"

#include "downloads/engine/DownloadFormatters.h"
#include "transfers/TransferReports.h"
#include "transfers/TransferRowTexts.h"
#include "transfers/TransferSources.h"

namespace {

bool isFailed(const DownloadTask &task) { return task.status.state == DownloadTask::State::failed; }
bool isFailed(const UploadTask &task) { return task.status.state == UploadTask::State::failed; }
bool isDone(const DownloadTask &task) { return task.status.state == DownloadTask::State::done; }
bool isDone(const UploadTask &task) { return task.status.state == UploadTask::State::done; }

// Whether a finished task belongs to the finished part of `filter`.
template <typename Task>
bool finishedShownUnder(const Task &task, TransferFilter filter)
{
    switch (filter) {
    case TransferFilter::errors:
        return isFailed(task);
    case TransferFilter::completed:
        return isDone(task);
    // The remaining filters do not look at how a task ended, so skipped and cancelled tasks are
    // listed under them too. Choosing between downloads and uploads is left to the caller, which
    // decides which lists are walked.
    default:
        return true;
    }
}

// A paused folder is measured in sub-files, not bytes, and skipped ones count as done: 3 done and
// 1 skipped out of 10 give "Pausado · 4 de 10 arquivos".
QString pausedMetaOf(bool folder, const QList<SubFileProgress> &subFiles, double progress, qint64 bytes,
                     qint64 total)
{
    if (folder) {
        // Without sub-files there is nothing to count, so the word stands alone instead of "0 de
        // 0".
        if (subFiles.isEmpty())
            return QStringLiteral("Pausado");
        int done = 0;
        for (const SubFileProgress &file : subFiles) {
            if (file.status == SubFileProgress::Status::done || file.status == SubFileProgress::Status::skipped)
                ++done;
        }
        return TransferRowTexts::pausedFiles(done, int(subFiles.size()));
    }
    return TransferRowTexts::pausedProgress(progress, bytes, total);
}

// Walks `tasks`, skipping `offset` of those `take` accepts and appending at most
// `limit` rows; `offset` carries over from one walk to the next.
template <typename Task, typename Take, typename Make>
void walk(const QList<Task> &tasks, Take take, Make make, int &offset, int limit, QList<AnyTransferRow> &rows)
{
    for (const Task &task : tasks) {
        // The list is shared between walks, so rows from an earlier one count towards the limit
        // and a full page ends this walk before it looks at a task.
        if (rows.size() >= limit)
            return;
        if (!take(task))
            continue;
        // Only accepted tasks use up the offset. With 3 active downloads, 4 active uploads, offset
        // 4 and limit 2, the first walk skips 3 and leaves 1; the second skips one upload and
        // makes rows of the next two.
        if (offset > 0) {
            --offset;
            continue;
        }
        rows.append(make(task));
    }
}

}

// The sources are held by reference and must outlive both this builder and the callbacks of the
// rows it made; the desktop is held by value.
TransferRowsBuilder::TransferRowsBuilder(TransferSources &sources, const TransferDesktop &desktop)
    : m_sources(sources), m_desktop(desktop)
{
}

// historyRows negates this same test, so a task falls in exactly one of the two parts. Adding a
// state here moves its tasks out of the history.
bool TransferRowsBuilder::isActive(const DownloadTask &task)
{
    const auto s = task.status.state;
    return s == DownloadTask::State::waiting || s == DownloadTask::State::downloading ||
           s == DownloadTask::State::paused;
}

bool TransferRowsBuilder::isActive(const UploadTask &task)
{
    return task.isUnfinished();
}

// Has to count the same tasks that activeRows walks, because this total decides whether a page is
// looked for at all.
int TransferRowsBuilder::activeTotal(const TransfersSummary &s, TransferFilter filter, bool hidden)
{
    switch (filter) {
    case TransferFilter::all:
        return s.activeDownloads() + s.visibleActiveUploads(hidden);
    case TransferFilter::downloads:
        return s.activeDownloads();
    case TransferFilter::uploads:
        return s.visibleActiveUploads(hidden);
    // These filters list finished tasks only. The zero makes activeRows return early; its walk
    // tests only isActive and would otherwise show running tasks under them.
    case TransferFilter::errors:
    case TransferFilter::completed:
        return 0;
    }
    return 0;
}

int TransferRowsBuilder::finishedTotal(const TransfersSummary &s, TransferFilter filter, bool hidden)
{
    // Counts hidden uploads as zero, to match historyRows, which does not walk them.
    auto visible = [hidden](int uploads) { return hidden ? 0 : uploads; };
    switch (filter) {
    case TransferFilter::all:
        return s.historyDownloads + visible(s.historyUploads);
    case TransferFilter::downloads:
        return s.historyDownloads;
    case TransferFilter::uploads:
        return visible(s.historyUploads);
    case TransferFilter::errors:
        return s.failedDownloads + visible(s.failedUploads);
    case TransferFilter::completed:
        return s.doneDownloads + visible(s.doneUploads);
    }
    return 0;
}

QMap<TransferFilter, int> TransferRowsBuilder::filterCounts(const TransfersSummary &summary, bool hidden)
{
    // Filters with nothing to show get an entry of zero, so a lookup finds each filter that
    // allTransferFilters() names.
    QMap<TransferFilter, int> counts;
    for (TransferFilter filter : allTransferFilters())
        counts.insert(filter, activeTotal(summary, filter, hidden) + finishedTotal(summary, filter, hidden));
    return counts;
}

TransferRowsBuilder::Slice TransferRowsBuilder::activeRows(const TransfersSummary &summary, TransferFilter filter,
                                                           int offset, int limit) const
{
    const bool hidden = m_sources.uploadsHidden();
    Slice slice;
    slice.total = activeTotal(summary, filter, hidden);
    // The total is already set, so a page past the end still tells the caller how many rows there
    // are.
    if (offset >= slice.total || limit <= 0)
        return slice;
    // `offset` is this method's own copy: the first walk lowers it and the second carries on from
    // what is left. Swapping the two walks would change which rows a page holds.
    if (filter != TransferFilter::uploads) {
        walk(m_sources.downloads(), [](const DownloadTask &t) { return isActive(t); },
             [this](const DownloadTask &t) { return activeDownloadRow(t); }, offset, limit, slice.rows);
    }
    if (filter != TransferFilter::downloads && !hidden) {
        walk(m_sources.uploads(), [](const UploadTask &t) { return isActive(t); },
             [this](const UploadTask &t) { return activeUploadRow(t); }, offset, limit, slice.rows);
    }
    return slice;
}

// The offset counts from the first finished task, not from the top of the whole list. A caller
// that shows both parts subtracts the active total first: position 7 after 5 active rows is offset
// 2 here.
TransferRowsBuilder::Slice TransferRowsBuilder::historyRows(const TransfersSummary &summary, TransferFilter filter,
                                                            int offset, int limit) const
{
    const bool hidden = m_sources.uploadsHidden();
    Slice slice;
    slice.total = finishedTotal(summary, filter, hidden);
    if (offset >= slice.total || limit <= 0)
        return slice;
    if (filter != TransferFilter::uploads) {
        walk(m_sources.downloads(),
             [filter](const DownloadTask &t) { return !isActive(t) && finishedShownUnder(t, filter); },
             [this](const DownloadTask &t) { return finishedDownloadRow(t); }, offset, limit, slice.rows);
    }
    if (filter != TransferFilter::downloads && !hidden) {
        walk(m_sources.uploads(),
             [filter](const UploadTask &t) { return !isActive(t) && finishedShownUnder(t, filter); },
             [this](const UploadTask &t) { return finishedUploadRow(t); }, offset, limit, slice.rows);
    }
    return slice;
}

// Copies what the row shows out of the task and gives its callbacks only the id and the sources
// pointer, so they do not depend on the task reference after the list changes.
AnyTransferRow TransferRowsBuilder::activeDownloadRow(const DownloadTask &task) const
{
    TransferSources *sources = &m_sources;
    const QUuid id = task.id;
    const auto state = task.status.state;
    AnyTransferRow row;
    row.id = id.toString(QUuid::WithoutBraces);
    row.name = task.file.name;
    row.progress = task.progress;
    row.isActive = state == DownloadTask::State::downloading;
    row.isPaused = state == DownloadTask::State::paused;
    row.isEnumerating = task.isEnumerating;
    row.phaseMessage = task.phaseMessage;
    row.speed = task.speedText();
    // Outside this range the row's eta keeps its default, so no estimate is set for zero, negative
    // or very large values.
    if (task.eta > 0 && task.eta < 86400)
        row.eta = DownloadFormatters::etaText(task.eta);
    row.bytesProgress = task.bytesProgressText();
    row.subFiles = task.subFiles;
    row.status = TransferStatusBadge::forDownload(task);
    // Exactly one of the two callbacks is set. A waiting task gets onPause, just like a running
    // one.
    if (row.isPaused)
        row.onResume = [sources, id] { sources->resumeDownload(id); };
    else
        row.onPause = [sources, id] { sources->pauseDownload(id); };
    row.onCancel = [sources, id] { sources->cancelDownload(id); };
    row.isFolder = task.file.isFolder();
    // Only a single file that is still waiting can be moved ahead; folders, running tasks and
    // paused tasks get no such callback.
    if (state == DownloadTask::State::waiting && !row.isFolder)
        row.onPrioritize = [sources, id] { sources->prioritizeDownload(id); };
    row.reportKind = QStringLiteral("drive");
    if (row.isPaused)
        row.pausedMeta = pausedMetaOf(row.isFolder, task.subFiles, task.progress, task.bytesReceived, task.totalBytes);
    return row;
}

// Follows the active download row, but sets no eta and no enumerating flag, and adds the
// destination name and a reveal action.
AnyTransferRow TransferRowsBuilder::activeUploadRow(const UploadTask &task) const
{
    TransferSources *sources = &m_sources;
    const QUuid id = task.id;
    const auto state = task.status.state;
    AnyTransferRow row;
    row.id = id.toString(QUuid::WithoutBraces);
    row.name = task.fileName;
    row.progress = task.progress;
    row.isActive = state == UploadTask::State::uploading;
    row.isPaused = state == UploadTask::State::paused;
    row.isUpload = true;
    row.phaseMessage = task.phaseMessage;
    row.speed = task.speedText();
    if (task.bytesTotal >= 1)
        row.bytesProgress = progressBytesText(task.bytesUploaded, task.bytesTotal);
    row.subFiles = task.subFiles;
    row.status = TransferStatusBadge::forUpload(task);
    if (row.isPaused)
        row.onResume = [sources, id] { sources->resumeUpload(id); };
    else
        row.onPause = [sources, id] { sources->pauseUpload(id); };
    row.onCancel = [sources, id] { sources->cancelUpload(id); };
    // The desktop and the path are captured by value, so the callback needs neither this builder
    // nor the task when it runs. It reveals the local file being sent, which is why it is offered
    // before the upload ends.
    const TransferDesktop desktop = m_desktop;
    const QString source = task.filePath;
    row.onReveal = [desktop, source] { desktop.reveal(source); };
    row.destinationName = task.destinationFolderName;
    if (state == UploadTask::State::waiting && !task.isFolderUpload)
        row.onPrioritize = [sources, id] { sources->prioritizeUpload(id); };
    row.reportKind = QStringLiteral("drive");
    row.isFolder = task.isFolderUpload;
    if (row.isPaused)
        row.pausedMeta =
            pausedMetaOf(row.isFolder, task.subFiles, task.progress, task.bytesUploaded, task.bytesTotal);
    return row;
}

// Serves each way a download can end. Only a failed one gets an error message, a retry and a
// report to copy.
AnyTransferRow TransferRowsBuilder::finishedDownloadRow(const DownloadTask &task) const
{
    TransferSources *sources = &m_sources;
    const TransferDesktop desktop = m_desktop;
    const QUuid id = task.id;
    AnyTransferRow row;
    row.id = id.toString(QUuid::WithoutBraces);
    row.name = task.file.name;
    row.progress = task.progress;
    row.phaseMessage = task.phaseMessage;
    row.subFiles = task.subFiles;
    row.bytesProgress = task.finishedSizeText();
    row.status = TransferStatusBadge::forDownload(task);
    const bool failed = isFailed(task);
    if (failed) {
        row.errorMessage = task.status.failureMessage;
        row.onRetry = [sources, id] { sources->retryDownload(id); };
        // The whole task is copied because the report is put together only when the callback runs.
        // It then describes the task as it was when the row was built, even if a retry has changed
        // the queue since.
        const DownloadTask copy = task;
        row.onCopyReport = [desktop, copy] {
            desktop.copyText(TransferReports::forClipboard(TransferReports::downloadErrorReport(copy)));
        };
    }
    // The local path wins over the destination folder; with neither, the row has no reveal action.
    if (const std::optional<QString> place = task.localPath ? task.localPath : task.destinationFolder)
        row.onReveal = [desktop, path = *place] { desktop.reveal(path); };
    row.isCompleted = isDone(task);
    row.reportKind = task.file.directDownloadURL ? QStringLiteral("link") : QStringLiteral("drive");
    row.reportSource = TransferReports::downloadOrigin(task);
    return row;
}

AnyTransferRow TransferRowsBuilder::finishedUploadRow(const UploadTask &task) const
{
    TransferSources *sources = &m_sources;
    const TransferDesktop desktop = m_desktop;
    const QUuid id = task.id;
    AnyTransferRow row;
    row.id = id.toString(QUuid::WithoutBraces);
    row.name = task.fileName;
    row.progress = task.progress;
    row.isUpload = true;
    row.phaseMessage = task.phaseMessage;
    row.subFiles = task.subFiles;
    // The total is preferred and the uploaded count stands in when the total is below 1. If both
    // are below 1, no size is set.
    if (task.bytesTotal >= 1)
        row.bytesProgress = DownloadFormatters::sizeText(task.bytesTotal);
    else if (task.bytesUploaded >= 1)
        row.bytesProgress = DownloadFormatters::sizeText(task.bytesUploaded);
    row.status = TransferStatusBadge::forUpload(task);
    if (isFailed(task)) {
        row.errorMessage = task.status.failureMessage;
        row.onRetry = [sources, id] { sources->retryUpload(id); };
        const UploadTask copy = task;
        row.onCopyReport = [desktop, copy] {
            desktop.copyText(TransferReports::forClipboard(TransferReports::uploadErrorReport(copy)));
        };
    }
    row.onReveal = [desktop, source = task.filePath] { desktop.reveal(source); };
    row.destinationName = task.destinationFolderName;
    row.isCompleted = isDone(task);
    // Both link actions need a remote link. The check for an openable link runs when the callback
    // does, so a rejected link opens nothing, while copying takes the text as it is.
    if (task.remoteLink) {
        const QString link = *task.remoteLink;
        row.onOpenDrive = [desktop, link] {
            if (isOpenableWebLink(link))
                desktop.openWebPage(QUrl(link));
        };
        row.onCopyLink = [desktop, link] { desktop.copyText(link); };
    }
    row.reportKind = QStringLiteral("drive");
    return row;
}
