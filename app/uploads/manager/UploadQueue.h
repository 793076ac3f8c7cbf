#pragma once

#include "uploads/manager/FolderUploadRunner.h"
#include "uploads/manager/SingleFileUploadRunner.h"
#include "uploads/manager/UploadManager.h"
#include "uploads/manager/UploadQueueHost.h"
#include "uploads/manager/UploadServices.h"
#include "uploads/protocol/DriveUploadProtocol.h"

#include <memory>

// The upload subsystem put together: the queue (UploadManager), the host the
// protocols see it through, the Drive protocols and the single-file runner, with
// the outside services they reach. The application makes one at start and keeps
// it for the life of the process; tests make one per case over loopback fakes and
// let every run end before it goes (a run holds references to its parts).
class UploadQueue
{
public:
    struct Setup {
        UploadManager::Dependencies queue;
        UploadServices services;
        DriveUploadProtocol::Sessions sessions = DriveUploadProtocol::defaultSessions();
    };

    explicit UploadQueue(Setup setup);
    ~UploadQueue();
    UploadQueue(const UploadQueue &) = delete;
    UploadQueue &operator=(const UploadQueue &) = delete;

    UploadManager &manager() { return *m_manager; }
    UploadQueueHost &host() { return *m_host; }
    DriveUploadProtocol &protocol() { return *m_protocol; }
    SingleFileUploadRunner &runner() { return *m_runner; }
    FolderUploadRunner &folderRunner() { return *m_folderRunner; }
    UploadServices &services() { return m_services; }

private:
    UploadServices m_services;
    std::unique_ptr<UploadManager> m_manager;
    std::unique_ptr<UploadQueueHost> m_host;
    std::unique_ptr<DriveUploadProtocol> m_protocol;
    std::unique_ptr<SingleFileUploadRunner> m_runner;
    std::unique_ptr<FolderUploadRunner> m_folderRunner;
};
