/*
 * Builds the upload subsystem in dependency order: the manager first, then the host over it, the
 * protocol over the host, and the two runners over all three. The manager needs the runners in
 * turn, so the circle is closed last, by handing it two functions that forward to them.
 */
#include "uploads/manager/UploadQueue.h"

UploadQueue::UploadQueue(Setup setup) : m_services(std::move(setup.services))
{
    UploadManager::Dependencies queue = setup.queue;
    const DriveUploadProtocol::Sessions fallback = DriveUploadProtocol::defaultSessions();
    // Each session is filled in separately, so a caller may replace one and leave the others
    // empty. This must come before the parts are built, because the api and upload sessions are
    // dereferenced below.
    if (!setup.sessions.upload)
        setup.sessions.upload = fallback.upload;
    if (!setup.sessions.simple)
        setup.sessions.simple = fallback.simple;
    if (!setup.sessions.api)
        setup.sessions.api = fallback.api;
    m_manager = std::make_unique<UploadManager>(queue);
    m_host = std::make_unique<UploadQueueHost>(*m_manager, queue.store, m_services, *setup.sessions.api);
    m_protocol = std::make_unique<DriveUploadProtocol>(*m_host, queue.store, setup.sessions);
    m_runner = std::make_unique<SingleFileUploadRunner>(SingleFileUploadRunner::Dependencies{
        *m_manager, *m_host, *m_protocol, queue.store, queue.conflicts, queue.defaults, m_services,
        *setup.sessions.upload, queue.needsDriveAuthorizationUpgrade, queue.currentAccountEmail});
    m_folderRunner = std::make_unique<FolderUploadRunner>(FolderUploadRunner::Dependencies{
        *m_manager, *m_host, *m_protocol, queue.defaults, *setup.sessions.upload, queue.store,
        queue.needsDriveAuthorizationUpgrade});
    FolderUploadRunner *folderRunner = m_folderRunner.get();
    m_manager->setFolderRunner([folderRunner](QUuid taskID, QString folderPath, QString folderID, std::stop_token stop) {
        return folderRunner->uploadFolder(taskID, std::move(folderPath), std::move(folderID), stop);
    });
    SingleFileUploadRunner *runner = m_runner.get();
    m_manager->setFileRunner([runner](QUuid taskID, QString filePath, QString folderID,
                                      std::optional<QString> resumeText, qint64 resumeCount, std::stop_token stop) {
        return runner->runTask(taskID, std::move(filePath), std::move(folderID), std::move(resumeText), resumeCount,
                               stop);
    });
}

// Left to member order, destruction would run backwards and take the runners before the manager,
// whose functions hold plain pointers to them.
UploadQueue::~UploadQueue()
{
    // The queue goes first: it stops every run while the parts they use still exist.
    m_manager.reset();
}
