#pragma once

// The application's upload queue (manager, runners, Drive protocols) over the
// loopback Drive of a browser test, behind the browser's real door to it: what
// the browser hands over is really uploaded, and a test reads the bytes at the
// fake. A real conflict coordinator and a real pending-transfer file in a
// scratch folder; notices, history and folder reloads go nowhere.

#include "accounts/AccessTokenProvider.h"
#include "browser/BrowserQueueDoors.h"
#include "conflicts/ConflictCoordinator.h"
#include "fakes/FakeDrive.h"
#include "fakes/FakeDriveUploads.h"
#include "fakes/FakeHttpServer.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "platform/http/GoogleEndpoints.h"
#include "platform/http/HttpSession.h"
#include "support/EventLoopWait.h"
#include "uploads/manager/UploadQueue.h"

#include <QDir>

#include <memory>
#include <string>

namespace kovi::test {

class LoopbackUploadQueue
{
public:
    LoopbackUploadQueue(fakes::FakeHttpServer &server, fakes::FakeDrive &drive, AccessTokenProvider &tokens,
                        UserDefaults &defaults, const QString &scratchFolder)
        : m_uploads(server, drive)
        , m_store(QDir(scratchFolder).filePath(QStringLiteral("pending_transfers.json")))
        , m_conflicts(defaults)
    {
        GoogleEndpoints::setOverride(GoogleEndpoints::forBase(QUrl(QString::fromStdString(server.baseUrl()))));
        UploadServices services;
        services.notifyUploadCompleted = [](const QString &, const QString &) {};
        services.notifyUploadFailed = [](const QString &, const QString &) {};
        services.addHistoryEntry = [](const UploadHistoryRecord &) {};
        services.reloadCurrentFolder = []() -> QCoro::Task<void> { co_return; };
        services.storage = [] { return std::optional<DriveStorageInfo>(); };
        services.refreshStorage = []() -> QCoro::Task<void> { co_return; };
        m_queue = std::make_unique<UploadQueue>(UploadQueue::Setup{
            UploadManager::Dependencies{m_store, tokens, m_conflicts, defaults, [] { return false; },
                                        [] { return QStringLiteral("ana@example.com"); },
                                        [] { return QStringList{QStringLiteral("ana@example.com")}; }},
            std::move(services), DriveUploadProtocol::Sessions{&m_session, &m_simpleSession, &m_session}});
        m_door = std::make_unique<UploadManagerDoor>(m_queue->manager(),
                                                     [this] { m_conflicts.setSessionDefault(std::nullopt); });
    }

    ~LoopbackUploadQueue()
    {
        m_queue->manager().cancelAll();
        waitUntil([&] { return !anyRunning(); });
        m_door.reset();
        m_queue.reset();
        GoogleEndpoints::clearOverride();
    }

    LoopbackUploadQueue(const LoopbackUploadQueue &) = delete;
    LoopbackUploadQueue &operator=(const LoopbackUploadQueue &) = delete;

    BrowserUploadQueue &door() { return *m_door; }
    UploadManager &manager() { return m_queue->manager(); }
    ConflictCoordinator &conflicts() { return m_conflicts; }

    // Every queued upload has finished, successfully.
    bool allCompleted() const
    {
        const QList<UploadTask> &tasks = m_queue->manager().tasks();
        for (const UploadTask &task : tasks) {
            if (task.status.state != UploadTask::State::done)
                return false;
        }
        return !tasks.isEmpty();
    }
    // The bytes of the one file of this name in the Drive folder `parent`; empty
    // when there is none or more than one.
    std::string bytesAtDrive(const std::string &name, const std::string &parent) const
    {
        const auto files = m_uploads.files(name, parent);
        return files.size() == 1 && files.front().content ? files.front().content->readAll() : std::string();
    }
    int copiesAtDrive(const std::string &name, const std::string &parent) const
    {
        return m_uploads.countFiles(name, parent);
    }

private:
    bool anyRunning()
    {
        for (const UploadTask &task : m_queue->manager().tasks()) {
            if (m_queue->manager().hasRunningWork(task.id))
                return true;
        }
        return false;
    }

    fakes::FakeDriveUploads m_uploads;
    TransferPersistenceStore m_store;
    ConflictCoordinator m_conflicts;
    HttpSession m_session;
    HttpSession m_simpleSession;
    std::unique_ptr<UploadQueue> m_queue;
    std::unique_ptr<UploadManagerDoor> m_door;
};

}
