/*
 * Uploads a local folder as a Drive folder of the same name. uploadFolder scans the tree, finds or
 * creates the destination, mirrors the subfolders and then runs uploadOneFile for each file
 * through a task group of limited width. What the preparation learns is gathered in one FileJob,
 * which the file uploads share read-only. Each file comes back as a FileOutcome, from which the
 * loop builds totals, row updates and the folder's end state. The order matters: the destination
 * and the folder cache must be complete before the first file starts.
 */
#include "uploads/manager/FolderUploadRunner.h"

#include "conflicts/FileHashing.h"
#include "foundation/ByteCountText.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/concurrency/Sleeper.h"
#include "foundation/concurrency/TaskGroup.h"
#include "foundation/FailedFilesSummary.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/TransferUIBatcher.h"
#include "foundation/UserDefaults.h"
#include "platform/SystemUptime.h"
#include "uploads/manager/LocalFolderScan.h"
#include "uploads/manager/SingleFileUploadRunner.h"
#include "uploads/manager/UploadManager.h"
#include "uploads/manager/UploadQueueHost.h"
#include "uploads/protocol/DriveFileChecks.h"
#include "uploads/protocol/DriveUploadProtocol.h"
#include "uploads/protocol/OriginalReplacement.h"
#include "uploads/protocol/ResumableProtocol.h"
#include "uploads/protocol/UploadAggregateProgressTracker.h"
#include "uploads/protocol/UploadFailureTexts.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <chrono>

using namespace DriveFolderPreparation;

namespace {

const QString kSessionExpired = QStringLiteral("Sessão expirada");
// Both prefixes end in a colon and a space because the text of the failure is appended to them.
const QString kDestinationFailed = QStringLiteral("Não foi possível verificar a pasta no Drive: ");
const QString kSubfoldersFailed = QStringLiteral("Não foi possível preparar as subpastas: ");

using RowUpdate = std::function<void(UploadTask &)>;

// Coroutines below never build a class temporary inside ?: (g++ 12 destroys such
// a temporary a second time when the frame goes); these helpers do it for them.
QString rowSizeText(qint64 size)
{
    // A size of zero gives an empty text, so an empty file shows no size and a folder of empty
    // files completes without a detail.
    return size < 1 ? QString() : ByteCountText::fileStyle(size);
}

// Zero gives no warning at all, which lets the caller use the same value both as the task's
// message and as the test for notifying.
std::optional<QString> keptWarningIfAny(qint64 count)
{
    if (count < 1)
        return std::nullopt;
    return FolderUploadRunner::replacedKeptWarning(count);
}

// Builds the key under which a remote listing holds the same file: "viagem/praia" and "a.jpg" give
// "viagem/praia/a.jpg", while a file directly in the folder is just "a.jpg".
QString relativePathOf(const QString &relDir, const QString &name)
{
    return relDir.isEmpty() ? name : relDir + QLatin1Char('/') + name;
}

// QFileInfo gives an empty name for a path that ends in a slash, so "/data/Fotos/" is cut to
// "/data/Fotos" first and yields "Fotos". The size test leaves a lone "/" as it is.
QString folderNameOf(const QString &path)
{
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

}

// What the uploads of one folder have in common. uploadFolder fills it step by step and then hands
// it out as const; after that only the tracker behind its pointer still changes.
struct FolderUploadRunner::FileJob {
    QUuid taskID;
    LocalFolderContents contents;
    // Stays empty when the destination was created by this run, so no file then finds anything to
    // skip or replace.
    RemoteListing existing;
    FolderPathCache folders;
    QString destination;
    FolderConflictChoice choice = FolderConflictChoice::replace;
    bool resumingFolder = false;
    qint64 attempts = 3;
    std::shared_ptr<UploadAggregateProgressTracker> tracker;
};

FolderUploadRunner::FolderUploadRunner(Dependencies dependencies) : m_deps(std::move(dependencies)) {}

QString FolderUploadRunner::replacedKeptWarning(qint64 count)
{
    return QString::number(count) + QStringLiteral(" original") + (count == 1 ? QString() : QStringLiteral("is"))
        + QStringLiteral(" não puderam ser removidos; as duas cópias foram preservadas.");
}

// The task is looked up anew on each call, because it may have ended or left the list while the
// caller was suspended; such a task must not get a stored record again.
void FolderUploadRunner::saveRecord(const QUuid &taskID)
{
    if (const UploadTask *task = m_deps.manager.findTask(taskID); task && task->isActive())
        m_deps.manager.saveFolderRecord(*task, PendingTransfer::PendingStatus::waiting);
}

// Ends the folder for good: without its stored record it is not kept as a waiting transfer. Only a
// missing session at the very start is left out of the history.
void FolderUploadRunner::failFolder(const QUuid &taskID, const QString &folderName, const QString &message,
                                    bool withHistory)
{
    m_deps.store.remove(taskID);
    m_deps.host.updateTask(taskID, [&](UploadTask &task) {
        task.status = UploadTask::Status::failed(message);
        task.phaseMessage.clear();
    });
    m_deps.host.notifyUploadFailed(folderName, message);
    if (withHistory)
        m_deps.host.addHistoryEntry(
            {folderName, EntryStatus::failed, std::nullopt, std::nullopt, m_deps.manager.accountEmail(taskID)});
}

// Reached for a folder with nothing in it, and for a tree of folders without files once those are
// mirrored. No bytes were sent, so the notification carries no size.
void FolderUploadRunner::finishEmpty(const QUuid &taskID, const QString &folderName, const QString &destination)
{
    m_deps.store.remove(taskID);
    m_deps.host.updateTask(taskID, [&](UploadTask &task) { markFolderUploadDone(task, std::nullopt, destination); });
    m_deps.host.notifyUploadCompleted(folderName, QString());
    m_deps.host.addHistoryEntry(
        {folderName, EntryStatus::completed, std::nullopt, std::nullopt, m_deps.manager.accountEmail(taskID)});
}

// A stop makes this return without failing the task or removing its stored record; both stay as
// they are for whoever stopped it. Every co_await can let a stop in, so the token is checked again
// before a result is acted on. Real failures go through failFolder, which does drop the record.
QCoro::Task<void> FolderUploadRunner::uploadFolder(QUuid taskID, QString folderPath, QString folderID,
                                                   std::stop_token stop)
{
    if (stop.stop_requested())
        co_return;
    if (m_deps.needsDriveAuthorizationUpgrade && m_deps.needsDriveAuthorizationUpgrade())
        co_return;
    const UploadTask *listed = m_deps.manager.findTask(taskID);
    if (!listed || listed->status.state == UploadTask::State::cancelled)
        co_return;
    // These are copied now because the pointer must not be used after a suspension: other code may
    // change the task list in the meantime.
    const bool resumingFolder = listed->resumingFolder;
    const std::optional<FolderConflictChoice> savedChoice = choiceFromRaw(listed->folderConflictChoiceRaw);
    const std::optional<ConfirmedSource> confirmed = listed->confirmedSource;
    m_deps.host.updateTask(taskID, [](UploadTask &task) {
        task.status = {UploadTask::State::uploading, {}};
        task.phaseMessage = QStringLiteral("Lendo pasta");
    });
    saveRecord(taskID);
    const QString folderName = folderNameOf(folderPath);
    std::optional<QString> token = co_await m_deps.host.accessToken(taskID, false);
    if (!token) {
        if (!stop.stop_requested())
            failFolder(taskID, folderName, kSessionExpired, false);
        co_return;
    }

    auto job = std::make_shared<FileJob>();
    job->taskID = taskID;
    // The callable is a named local: g++ 12 destroys a lambda temporary of a
    // co_await expression twice, and with it the text it holds. What the user
    // confirmed is checked first: a folder swapped or changed since is not walked,
    // and one that cannot be opened fails with the reason it gave.
    auto scanOnWorker = [scanned = folderPath, confirmed]() -> UploadOutcome<LocalFolderContents> {
        if (confirmed) {
            const UploadOutcome<RegularFile::Descriptor> opened = confirmed->open();
            if (!opened)
                return opened.failure();
        }
        return scanLocalFolder(scanned);
    };
    auto scan = co_await Async::runOnWorker(std::move(scanOnWorker));
    // There are two layers here: an empty scan means the worker delivered no result and ends the
    // upload quietly, while a failure inside it comes from opening or scanning the folder and is
    // shown to the user.
    if (stop.stop_requested() || !scan)
        co_return;
    if (!*scan) {
        failFolder(taskID, folderName, UploadFailureTexts::userMessageForNetworkError(scan->failure()), true);
        co_return;
    }
    job->contents = scan->take();
    m_deps.host.updateTask(taskID, [](UploadTask &task) { task.phaseMessage = QStringLiteral("Preparando pasta"); });

    // The destination: the folder of the same name below the chosen one. Folders
    // this run makes are empty, so nothing is searched for below them.
    QSet<QString> madeThisRun;
    auto found = co_await findRemoteFolder(m_deps.api, folderName, folderID, *token, stop);
    // The refresh writes into *token, so this retry and the later preparation steps use the new
    // one. If the second search fails too, its failure is the one reported below.
    if (!found && co_await refreshedAfterUnauthorized(taskID, found.failure(), *token))
        found = co_await findRemoteFolder(m_deps.api, folderName, folderID, *token, stop);
    if (!found) {
        if (!found.failure().isCancellation() && !stop.stop_requested())
            failFolder(taskID, folderName,
                       kDestinationFailed + UploadFailureTexts::userMessageForNetworkError(found.failure()), true);
        co_return;
    }
    // The outcome holds an optional id: a successful search without an id means that no such
    // folder exists, and the else branch creates it.
    if (found.value()) {
        if (stop.stop_requested())
            co_return;
        // Existing files are replaced only with an answer the user gave: a resumed
        // folder without one asks like a new one.
        std::optional<FolderConflictChoice> choice = resumingFolder ? savedChoice : std::nullopt;
        if (!choice) {
            if (m_ask)
                choice = co_await m_ask(folderName, stop);
            // A stop and a cancel both come back as no choice, so the stop is tested first: a
            // paused upload keeps its record, and only a real cancel removes it and marks the task
            // cancelled. Without m_ask there is no answer either, which counts as a cancel.
            if (stop.stop_requested())
                co_return;
            if (!choice) {
                m_deps.store.remove(taskID);
                m_deps.host.updateTask(taskID, [](UploadTask &task) {
                    task.status = {UploadTask::State::cancelled, {}};
                    task.phaseMessage.clear();
                });
                co_return;
            }
        }
        // The answer is stored before the listing, which can take long, so that a folder resumed
        // after an interruption finds it and does not ask again.
        const QString raw = rawValue(*choice);
        m_deps.host.updateTask(taskID, [&](UploadTask &task) { task.folderConflictChoiceRaw = raw; });
        saveRecord(taskID);
        job->choice = *choice;
        job->destination = *found.value();
        auto existing = co_await listRemoteFolder(m_deps.api, job->destination, QString(), *token, stop);
        if (!existing && co_await refreshedAfterUnauthorized(taskID, existing.failure(), *token))
            existing = co_await listRemoteFolder(m_deps.api, job->destination, QString(), *token, stop);
        if (!existing) {
            if (!existing.failure().isCancellation() && !stop.stop_requested())
                failFolder(taskID, folderName,
                           kDestinationFailed + UploadFailureTexts::userMessageForNetworkError(existing.failure()),
                           true);
            co_return;
        }
        job->existing = existing.take();
    } else {
        auto created = co_await createRemoteFolder(m_deps.api, folderName, folderID, *token, stop);
        // A refused token made nothing: the creation is sent again with a fresh one.
        if (!created && co_await refreshedAfterUnauthorized(taskID, created.failure(), *token))
            created = co_await createRemoteFolder(m_deps.api, folderName, folderID, *token, stop);
        if (!created) {
            if (!created.failure().isCancellation() && !stop.stop_requested())
                failFolder(taskID, folderName,
                           kDestinationFailed + UploadFailureTexts::userMessageForNetworkError(created.failure()),
                           true);
            co_return;
        }
        // The folder exists from now on, so a resumed run will find it. With "replace" on the
        // task, that run does not ask the user about a folder the upload itself made. It is set
        // ahead of the stop check so that the task holds it even if a stop came during the
        // creation.
        m_deps.host.updateTask(taskID, [](UploadTask &task) { task.folderConflictChoiceRaw = QStringLiteral("replace"); });
        if (stop.stop_requested())
            co_return;
        saveRecord(taskID);
        job->destination = created.value();
        job->choice = FolderConflictChoice::replace;
        // The empty path stands for the destination itself, which marks it as new for the
        // mirroring below.
        madeThisRun.insert(QString());
    }
    job->resumingFolder = resumingFolder;
    if (stop.stop_requested())
        co_return;
    const QList<LocalFolderContents::File> &files = job->contents.files;
    // A tree with folders but no files goes on, since those folders still have to be created.
    if (files.isEmpty() && job->contents.directories.isEmpty()) {
        finishEmpty(taskID, folderName, job->destination);
        co_await m_deps.host.reloadCurrentFolder();
        co_return;
    }

    qint64 totalBytes = 0;
    // Row i belongs to file i. The same index is used by the row updates, the tracker and
    // FileOutcome, so neither list may be sorted or filtered later.
    QList<SubFileProgress> rows;
    rows.reserve(files.size());
    for (const LocalFolderContents::File &file : files) {
        totalBytes += file.size;
        SubFileProgress row;
        row.id = QUuid::createUuid();
        row.fileName = QFileInfo(file.path).fileName();
        row.fileSize = rowSizeText(file.size);
        row.totalBytes = file.size;
        rows.append(std::move(row));
    }
    m_deps.host.updateTask(taskID, [&](UploadTask &task) {
        task.bytesTotal = totalBytes;
        task.subFiles = std::move(rows);
    });
    job->tracker = std::make_shared<UploadAggregateProgressTracker>(static_cast<int>(files.size()));
    m_deps.host.updateTask(taskID, [](UploadTask &task) {
        task.startedAt = QDateTime::currentDateTimeUtc();
        task.phaseMessage = QStringLiteral("Preparando pastas no Drive");
    });

    // Mirror the tree, parents before children, the folders of a level as many at
    // once as files go.
    const qint64 width = ResumableProtocol::uploadConcurrencyLimit(m_deps.defaults);
    // The set merges the scanned directories with the directory of each file, so each path is
    // asked for once: "a.jpg", "praia/b.jpg" and "praia/c.jpg" add only "" and "praia".
    QSet<QString> seen(job->contents.directories.cbegin(), job->contents.directories.cend());
    for (const LocalFolderContents::File &file : files)
        seen.insert(file.relDir);
    const QStringList directories(seen.cbegin(), seen.cend());
    std::optional<UploadFailure> unmirrored = co_await mirrorRemoteFolders(
        m_deps.api, directories, job->destination, job->folders, madeThisRun, *token, width, stop);
    // The cache keeps the folders resolved before the refusal; the rest follows
    // with a fresh token.
    if (unmirrored && co_await refreshedAfterUnauthorized(taskID, *unmirrored, *token))
        unmirrored = co_await mirrorRemoteFolders(m_deps.api, directories, job->destination, job->folders,
                                                  madeThisRun, *token, width, stop);
    if (unmirrored) {
        if (!unmirrored->isCancellation() && !stop.stop_requested())
            failFolder(taskID, folderName, kSubfoldersFailed + UploadFailureTexts::userMessageForNetworkError(*unmirrored),
                       true);
        co_return;
    }
    if (files.isEmpty()) {
        finishEmpty(taskID, folderName, job->destination);
        co_await m_deps.host.reloadCurrentFolder();
        co_return;
    }

    // The semaphore belongs to the manager, not to this folder, so a file started below may still
    // have to wait for a permit in uploadOneFile.
    m_deps.manager.uploadSemaphore().setLimit(width);
    job->attempts = SingleFileUploadRunner::maxAttempts(m_deps.defaults);
    m_deps.host.updateTask(taskID, [](UploadTask &task) { task.phaseMessage = QStringLiteral("Enviando arquivos"); });

    UploadQueueHost *host = &m_deps.host;
    // Row changes are collected and applied together in a single updateTask call, so many small
    // files do not each cause an update of their own.
    TransferUIBatcher<RowUpdate> batcher(
        [host, taskID](std::vector<RowUpdate> updates) {
            host->updateTask(taskID, [&](UploadTask &task) {
                for (const RowUpdate &update : updates)
                    update(task);
            });
        },
        [] { return systemUptime(); });
    // Updates run later than they are queued, hence the check that the row still exists.
    auto startRow = [](int index) {
        return [index](UploadTask &task) {
            if (index < task.subFiles.size())
                task.subFiles[index].status = SubFileProgress::Status::uploading;
        };
    };

    // The group is tied to the folder's stop token, and each child gets a token of its own from
    // it.
    Async::TaskGroup<FileOutcome> group(stop);
    std::shared_ptr<const FileJob> shared = job;
    const int fileCount = static_cast<int>(files.size());
    int nextIndex = 0;
    // Starts one file and queues its row as uploading. It captures locals by reference, so it may
    // only be called while this frame is alive.
    auto startFile = [&](int index) {
        batcher.enqueue(startRow(index));
        group.add([this, shared, index](std::stop_token childStop) { return uploadOneFile(shared, index, childStop); });
    };
    // Opens a sliding window: with 10 files and a width of 4, files 0 to 3 start here, and the
    // loop below starts one more for each that finishes, so no more than 4 run at once.
    for (; nextIndex < std::min<qint64>(fileCount, width); ++nextIndex)
        startFile(nextIndex);
    batcher.flush();

    qint64 processed = 0;
    qint64 failedCount = 0;
    qint64 keptCount = 0;
    for (;;) {
        std::optional<Async::TaskGroup<FileOutcome>::Finished> finished = co_await group.next();
        if (!finished)
            break;
        // The children use this runner and its job, so they are waited for before the coroutine
        // goes on to its end. Their outcomes are not counted.
        if (stop.stop_requested()) {
            co_await group.stopAndWait();
            break;
        }
        const FileOutcome outcome = finished->value;
        ++processed;
        if (outcome.replacedFileKept)
            ++keptCount;
        if (!outcome.succeeded)
            ++failedCount;
        // A failed file is entered as 0 bytes, because outcome.bytes can hold the file's size even
        // after a failure and would count as sent.
        const auto totals = job->tracker->update(outcome.index, outcome.succeeded ? outcome.bytes : 0);
        const qint64 totalSent = totals.totalSent;
        const qint64 totalConfirmed = totals.totalConfirmed;
        // The total grows with what was sent: 100 bytes scanned and 120 sent give 120, and the
        // progress is 1.0 instead of 1.2. When the files have no bytes at all, finished files are
        // counted instead, so 1 of 4 gives 0.25.
        const qint64 grandTotal = std::max(totalBytes, totalSent);
        const double progress = totalBytes < 1 ? static_cast<double>(processed) / fileCount
                                               : std::min(1.0, static_cast<double>(totalSent) / grandTotal);
        batcher.enqueue([outcome, totalConfirmed, progress, grandTotal](UploadTask &task) {
            if (outcome.index < task.subFiles.size()) {
                SubFileProgress &row = task.subFiles[outcome.index];
                row.status = outcome.succeeded ? SubFileProgress::Status::done : SubFileProgress::Status::failed;
                row.speed = outcome.speed;
                if (outcome.replacedFileKept)
                    row.errorMessage = replacedKeptRowText;
                if (outcome.succeeded) {
                    // Raised but never lowered: a skipped file jumps to its full size here, since
                    // it reported no bytes on the way.
                    row.bytesReceived = std::max(row.bytesReceived, outcome.bytes);
                    row.totalBytes = std::max(row.totalBytes, outcome.bytes);
                }
            }
            // A file that grew since the scan was sent whole; the total follows it.
            task.bytesTotal = std::max(task.bytesTotal, grandTotal);
            task.progress = progress;
            task.bytesUploaded = totalConfirmed;
        });
        // The next file starts only after the outcome of the finished one is entered, whether that
        // one succeeded or failed; one failure does not keep the rest from being sent.
        if (nextIndex < fileCount)
            startFile(nextIndex++);
    }
    // Waiting updates have to go in before the end state is set, or a late one could write an
    // older progress over the finished task.
    batcher.flush();
    if (stop.stop_requested())
        co_return;

    // One failed file is enough to fail the folder. Originals that could not be removed do not:
    // the folder then completes with a warning, kept on the task and also sent as a notification.
    if (failedCount == 0) {
        m_deps.store.remove(taskID);
        const std::optional<QString> warning = keptWarningIfAny(keptCount);
        const QString destination = job->destination;
        m_deps.host.updateTask(taskID, [&](UploadTask &task) { markFolderUploadDone(task, warning, destination); });
        const QString detail = rowSizeText(totalBytes);
        m_deps.host.notifyUploadCompleted(folderName, detail);
        if (warning)
            m_deps.host.notifyUploadFailed(folderName, *warning);
        m_deps.host.addHistoryEntry(
            {folderName, EntryStatus::completed, std::nullopt, std::nullopt, m_deps.manager.accountEmail(taskID)});
    } else {
        failFolder(taskID, folderName, failedFilesSummary(failedCount, QStringLiteral("enviado")), true);
    }
    co_await m_deps.host.reloadCurrentFolder();
}

// Returns true when the caller should repeat its request. The new token is written through the
// reference, so the caller's variable must outlive the call; callers await it at once.
QCoro::Task<bool> FolderUploadRunner::refreshedAfterUnauthorized(QUuid taskID, UploadFailure failure, QString &token)
{
    // The preparation of a large tree can outlast its token: a refused token is
    // renewed once per step, and only a token that differs is worth a second try.
    const UploadError *error = failure.uploadError();
    // Only a 401 answer leads to a renewal. Other HTTP errors, lost connections and cancellations
    // return false and stay the caller's failure.
    if (!error || error->kind != UploadError::Case::httpError || error->status != 401)
        co_return false;
    const std::optional<QString> fresh = co_await m_deps.host.accessToken(taskID, true);
    if (!fresh || fresh->isEmpty() || *fresh == token)
        co_return false;
    token = *fresh;
    co_return true;
}

// Decides whether a resumed upload may skip a file. The sizes are compared first, so the file is
// read and hashed only when they match. A missing size or checksum counts as different, which
// costs another upload but skips no changed file.
QCoro::Task<bool> FolderUploadRunner::alreadyInDrive(QString filePath, qint64 localSize, RemoteFolderEntry entry)
{
    if (!entry.size || *entry.size != localSize)
        co_return false;
    // Same size is not the same file: one edited since the pause may keep its size.
    if (!entry.md5Checksum)
        co_return false;
    auto hashOnWorker = [filePath] { return streamHash(filePath, HashAlgorithm::md5); };
    auto local = co_await Async::runOnWorker(std::move(hashOnWorker));
    // Hex digits may differ in case between the two sides. If the local file cannot be hashed, the
    // answer is false and the file goes through the normal upload.
    co_return local && local->digest && local->digest->compare(*entry.md5Checksum, Qt::CaseInsensitive) == 0;
}

// Sends one file and reports by FileOutcome alone, with no failure text. Success is set in two
// places, for a skipped file and for a confirmed upload; every other return leaves the outcome as
// not succeeded.
QCoro::Task<FolderUploadRunner::FileOutcome> FolderUploadRunner::uploadOneFile(std::shared_ptr<const FileJob> job,
                                                                               int index, std::stop_token stop)
{
    FileOutcome outcome;
    outcome.index = index;
    if (stop.stop_requested())
        co_return outcome;
    const LocalFolderContents::File file = job->contents.files.at(index);
    const QString name = QFileInfo(file.path).fileName();
    const QString relativePath = relativePathOf(file.relDir, name);
    const double started = systemUptime();

    // The files at this place that the upload replaces: the one listed, then any
    // other of the same name there, newest first.
    QStringList replaceCandidates;
    if (const auto it = job->existing.constFind(relativePath); it != job->existing.cend()) {
        const RemoteFolderEntry entry = *it;
        bool present = false;
        if (job->resumingFolder)
            present = co_await alreadyInDrive(file.path, file.size, entry);
        // A resumed folder skips a file with identical content even when the choice is to replace.
        // With "ignore", the name alone decides and the contents may differ.
        if (present || job->choice == FolderConflictChoice::ignore) {
            outcome.bytes = file.size;
            outcome.succeeded = true;
            co_return outcome;
        }
        // The listed file is the newest and earlierIDs runs oldest first, so it is read backwards:
        // C with earlier A, B gives C, B, A.
        replaceCandidates.append(entry.id);
        for (auto earlier = entry.earlierIDs.crbegin(); earlier != entry.earlierIDs.crend(); ++earlier)
            replaceCandidates.append(*earlier);
    }

    // Taken after the skip checks, so skipped files use no permit. It is held until this coroutine
    // returns, including the waits between attempts and the removal of the original.
    AsyncSemaphore::Permit permit = co_await m_deps.manager.uploadSemaphore().acquire(QUuid::createUuid(), stop);
    if (!permit)
        co_return outcome;
    // Files directly in the uploaded folder have an empty relDir; if the cache has no entry for a
    // path, the destination is used.
    const QString folderID = job->folders.value(file.relDir, job->destination);
    std::optional<QString> confirmedID;
    for (qint64 attempt = 1; attempt <= job->attempts; ++attempt) {
        if (stop.stop_requested())
            co_return outcome;
        // Asked for on each attempt, because a long upload or wait can outlast the previous token.
        // Without one, the remaining attempts are given up.
        const std::optional<QString> token = co_await m_deps.host.accessToken(job->taskID, false);
        if (!token) {
            outcome.bytes = file.size;
            co_return outcome;
        }
        DriveUploadProtocol::FolderFile request;
        request.filePath = file.path;
        request.folderID = folderID;
        request.token = *token;
        request.scannedSize = file.size;
        request.relativePath = relativePath;
        request.taskID = job->taskID;
        request.index = index;
        request.tracker = job->tracker;
        confirmedID = co_await m_deps.protocol.uploadFolderFile(std::move(request), stop);
        // No wait follows the last attempt: with 3 attempts there are waits after the first and
        // the second only.
        if (confirmedID || attempt == job->attempts)
            break;
        const auto wait = std::chrono::duration<double>(SingleFileUploadRunner::retryWaitSeconds(attempt));
        // The wait takes the stop token too, and the check at the top of the loop then ends the
        // upload before another attempt.
        co_await Async::sleepFor(std::chrono::duration_cast<std::chrono::nanoseconds>(wait), stop);
    }
    // The bytes actually sent: a file that grew since the scan went whole.
    const qint64 sentSize = std::max(file.size, QFileInfo(file.path).size());
    if (!confirmedID) {
        outcome.bytes = sentSize;
        co_return outcome;
    }
    // The new copy is confirmed at this point. Only now may an original go to the trash, so a
    // failed upload leaves the existing file in place.
    outcome.succeeded = true;
    outcome.bytes = sentSize;
    // The floor of 0.01 seconds keeps the division finite: 5000 bytes in no measurable time count
    // as 500000 per second.
    outcome.speed = sentSize > 0 ? static_cast<double>(sentSize) / std::max(0.01, systemUptime() - started) : 0.0;
    // A retry can confirm the very copy an earlier run made, which the listing then
    // showed as the file already there: that one is the upload's own and stays.
    if (const std::optional<QString> original = OriginalReplacement::firstToTrash(replaceCandidates, confirmedID)) {
        // From here on the file stays a success. A missing token or a failed removal only sets
        // replacedFileKept, which uploadFolder counts for its warning and shows on the row.
        const std::optional<QString> token = co_await m_deps.host.accessToken(job->taskID, false);
        if (!token) {
            outcome.replacedFileKept = true;
            co_return outcome;
        }
        const bool trashed = co_await DriveFileChecks::trashDriveFile(m_deps.api, *original, *token);
        outcome.replacedFileKept = !trashed;
    }
    co_return outcome;
}
