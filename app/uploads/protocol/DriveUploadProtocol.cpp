#include "uploads/protocol/DriveUploadProtocol.h"

#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/RunOn.h"
#include "platform/SystemUptime.h"
#include "platform/http/HttpSession.h"
#include "uploads/protocol/UploadHttpSessions.h"

#include <algorithm>

DriveUploadProtocol::Sessions DriveUploadProtocol::defaultSessions()
{
    return {&UploadHttpSessions::upload(), &UploadHttpSessions::simple(), &HttpSession::shared()};
}

DriveUploadProtocol::DriveUploadProtocol(UploadHost &host, TransferPersistenceStore &store, Sessions sessions)
    : m_host(host)
    , m_store(store)
    , m_sessions(sessions)
    , m_progressContext(std::make_unique<QObject>())
{
    const Sessions fallback = (!m_sessions.upload || !m_sessions.simple || !m_sessions.api) ? defaultSessions()
                                                                                            : Sessions{};
    if (!m_sessions.upload)
        m_sessions.upload = fallback.upload;
    if (!m_sessions.simple)
        m_sessions.simple = fallback.simple;
    if (!m_sessions.api)
        m_sessions.api = fallback.api;
}

DriveUploadProtocol::~DriveUploadProtocol() = default;

qint64 DriveUploadProtocol::chunkSize() const
{
    return m_chunkSizeOverride.value_or(ResumableProtocol::currentUploadChunkSize());
}

QString DriveUploadProtocol::terminalKey(const QUuid &taskID, const QString &relativePath)
{
    return taskID.toString(QUuid::WithoutBraces).toLower() + QLatin1Char('|') + relativePath;
}

bool DriveUploadProtocol::hasProgressThrottle(const QUuid &taskID, std::optional<int> subFileIndex) const
{
    return m_progressThrottles.count({taskID, subFileIndex}) > 0;
}

QCoro::Task<void> DriveUploadProtocol::persistRecordsNow()
{
    TransferPersistenceStore *store = &m_store;
    auto flush = [store] { store->flushSynchronously(); };
    co_await Async::runOnWorker(std::move(flush));
}

void DriveUploadProtocol::setPhaseMessage(const QUuid &taskID, const QString &text)
{
    m_host.updateTask(taskID, [&](UploadTask &task) { task.phaseMessage = text; });
}

QCoro::Task<UploadOutcome<QString>> DriveUploadProtocol::generateDriveFileID(QString uploadKey, QString token,
                                                                            std::optional<QString> knownCreateID,
                                                                            std::stop_token stop)
{
    if (knownCreateID && !knownCreateID->isEmpty()) {
        m_multipartCreateIDs.insert(uploadKey, *knownCreateID);
        co_return *knownCreateID;
    }
    if (const auto cached = m_multipartCreateIDs.constFind(uploadKey); cached != m_multipartCreateIDs.constEnd())
        co_return *cached;
    auto generated = co_await DriveFileChecks::requestGeneratedFileID(*m_sessions.upload, token, stop);
    if (!generated)
        co_return generated.failure();
    m_multipartCreateIDs.insert(uploadKey, generated.value());
    co_return generated.value();
}

void DriveUploadProtocol::publishProgress(const QUuid &taskID, qint64 bytes, qint64 total, double startUptime,
                                          std::optional<int> subFileIndex, UploadAggregateProgressTracker *tracker)
{
    publish(taskID, bytes, total, startUptime, subFileIndex, tracker, true);
}

bool DriveUploadProtocol::publishBytesInFlight(const QUuid &taskID, qint64 bytes, qint64 total, double startUptime,
                                               std::optional<int> subFileIndex, UploadAggregateProgressTracker *tracker)
{
    return publish(taskID, bytes, total, startUptime, subFileIndex, tracker, false);
}

bool DriveUploadProtocol::publish(const QUuid &taskID, qint64 bytes, qint64 total, double startUptime,
                                  std::optional<int> subFileIndex, UploadAggregateProgressTracker *tracker,
                                  bool confirmed)
{
    const ThrottleKey key{taskID, subFileIndex};
    const double now = systemUptime();
    bool shown = true;
    if (total > 0 && bytes >= total) {
        m_progressThrottles.erase(key); // a final update is never dropped
    } else {
        auto &throttle = m_progressThrottles[key];
        if (!throttle)
            throttle = std::make_unique<ProgressThrottle>(ProgressThrottle::uploadDelta);
        shown = throttle->shouldEmit(bytes, now);
    }
    // A confirmed count is kept even when the view does not hear of it now: the
    // throttle passes the bytes in flight that follow it, and a pause or a quit
    // stores whatever the task counts at that moment.
    if (!shown && !confirmed)
        return false;
    UploadTask *task = m_host.findTask(taskID);
    if (!task)
        return false;
    const double speed = static_cast<double>(bytes) / std::max(0.01, now - startUptime);
    const bool ownRow = !subFileIndex || *subFileIndex < 0 || *subFileIndex >= task->subFiles.size();
    if (ownRow) {
        bool checkpoint = false;
        if (confirmed) {
            task->bytesUploaded = bytes;
            if (!task->persistenceCheckpointAt) {
                task->persistenceCheckpointBytes = bytes;
                task->persistenceCheckpointAt = now;
            } else if (bytes - task->persistenceCheckpointBytes >= 256LL * 1024 * 1024
                       || now - *task->persistenceCheckpointAt >= 5.0) {
                task->persistenceCheckpointBytes = bytes;
                task->persistenceCheckpointAt = now;
                checkpoint = true;
            }
        }
        if (shown) {
            task->bytesTotal = total;
            task->speed = speed;
            task->progress = total > 0 ? std::min(0.99, static_cast<double>(bytes) / static_cast<double>(total)) : 0.0;
            m_host.taskChanged(taskID);
        }
        if (checkpoint)
            m_store.updateBytesTransferred(taskID, bytes);
        return shown;
    }
    std::optional<UploadAggregateProgressTracker::Totals> totals;
    if (tracker) {
        totals = confirmed ? tracker->update(*subFileIndex, bytes) : tracker->updateSent(*subFileIndex, bytes);
        task->bytesUploaded = totals->totalConfirmed;
    }
    if (!shown)
        return false;
    SubFileProgress &row = task->subFiles[*subFileIndex];
    row.bytesReceived = bytes;
    row.totalBytes = total;
    row.speed = speed;
    if (totals) {
        task->speed = totals->speed;
        if (task->bytesTotal > 0)
            task->progress = std::min(0.99, static_cast<double>(totals->totalSent) / static_cast<double>(task->bytesTotal));
    }
    m_host.taskChanged(taskID);
    return true;
}
