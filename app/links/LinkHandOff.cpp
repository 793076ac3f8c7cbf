// The hand-off of a resolved link to the download queue: the whole link, or the
// entries the user chose, each into the folder that mirrors its place in the
// shared folder. The folders are made on a worker before anything is queued, so a
// refused path or a full disk queues nothing.
#include "links/LinkRadurevava.h"

#include "foundation/concurrency/RunOn.h"
#include "links/LinkDownloadQueue.h"
#include "links/LinkMessages.h"

#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcLinkHandOff, "com.brenvald.KoviRadurevava.links")

QCoro::Task<bool> LinkRadurevava::download(QString destination)
{
    setError(std::nullopt);
    if (!m_preview) {
        setError(LinkMessages::checkLinkFirst);
        co_return false;
    }
    const LinkPreview preview = *m_preview;
    if (preview.kind == LinkPreview::Kind::folder && preview.isPublic) {
        // Every file of a public folder is its own download: the queue cannot list
        // a folder without an account.
        auto handing = handOver(preview.entries, destination);
        const bool handed = co_await handing;
        co_return handed;
    }
    if (!m_services.queue) {
        qCWarning(lcLinkHandOff, "no download queue to hand the link to");
        co_return false;
    }
    if (preview.kind == LinkPreview::Kind::folder)
        m_services.queue->enqueueFolder(preview.root, destination);
    else
        m_services.queue->enqueueFile(preview.root, destination);
    co_return true;
}

QCoro::Task<bool> LinkRadurevava::startDownload(QString destination, QSet<QString> selection)
{
    setError(std::nullopt);
    if (!m_preview) {
        setError(LinkMessages::checkLinkFirst);
        co_return false;
    }
    QList<LinkPreviewEntry> taken;
    for (const LinkPreviewEntry &entry : m_preview->entries) {
        if (selection.contains(entry.id()))
            taken.append(entry);
    }
    if (taken.isEmpty()) {
        setError(LinkMessages::selectAtLeastOne);
        co_return false;
    }
    auto handing = handOver(std::move(taken), std::move(destination));
    const bool handed = co_await handing;
    co_return handed;
}

QCoro::Task<bool> LinkRadurevava::handOver(QList<LinkPreviewEntry> entries, QString destination)
{
    if (entries.isEmpty()) {
        setError(LinkMessages::selectAtLeastOne);
        co_return false;
    }
    LinkDownloadQueue *queue = m_services.queue;
    if (!queue) {
        qCWarning(lcLinkHandOff, "no download queue to hand the link to");
        co_return false;
    }
    QStringList paths;
    QHash<QString, qsizetype> position;
    for (const LinkPreviewEntry &entry : entries) {
        if (!position.contains(entry.relativePath)) {
            position.insert(entry.relativePath, paths.size());
            paths.append(entry.relativePath);
        }
    }
    auto prepare = [queue, paths, destination] { return queue->prepareFolders(paths, destination); };
    auto preparing = Async::runOnWorker(std::move(prepare));
    const std::optional<LinkOutcome<QStringList>> prepared = co_await preparing;
    if (!prepared || !prepared->ok() || prepared->value->size() != paths.size()) {
        const QString reason = prepared && prepared->error ? prepared->error->description : QString();
        setError(LinkMessages::foldersNotPreparedPrefix + reason);
        co_return false;
    }
    for (const LinkPreviewEntry &entry : entries)
        queue->enqueueFile(entry.file, prepared->value->at(position.value(entry.relativePath)));
    co_return true;
}
