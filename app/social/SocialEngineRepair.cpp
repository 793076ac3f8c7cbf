// SocialDownloadManager's side of the media-engine repair: which failed items
// asked for it, the repair itself, and the retry of those items.
#include "social/SocialDownloadManager.h"

#include "social/MediaToolPaths.h"
#include "social/SocialMediaEngine.h"
#include "social/YtDlpFailureText.h"

#include <QPointer>

// Picks items by status and message together, so a download that failed for any other reason is
// left out; the ids keep the order of m_downloads.
QList<QUuid> SocialDownloadManager::repairRetryCandidates() const
{
    QList<QUuid> ids;
    for (const SocialDownloadItem &item : m_downloads) {
        if (item.status.kind == SocialDownloadStatus::Case::failed
            && YtDlpFailureText::carriesRepairSignal(item.status.message))
            ids.append(item.id);
    }
    return ids;
}

bool SocialDownloadManager::mediaToolsAvailable() const
{
    return m_services.engine->isToolAvailable(MediaToolPaths::ytDlp)
        && m_services.engine->isToolAvailable(MediaToolPaths::ffmpeg);
}

QCoro::Task<QString> SocialDownloadManager::repairEngine()
{
    if (m_isRepairingEngine)
        co_return QStringLiteral("O reparo já está em andamento.");
    // The manager can be destroyed while the repair is awaited. The pointer then reads null and
    // the coroutine ends without touching a member.
    QPointer<SocialDownloadManager> self(this);
    setRepairing(true);
    co_await m_services.engine->diagnoseAndRepair();
    if (!self)
        co_return QString();
    setRepairing(false);
    // The repair itself reports no result, so success is judged by asking for both tools
    // afterwards; one missing tool keeps the suggestion up.
    if (!mediaToolsAvailable()) {
        setEngineRepairSuggested(true);
        co_return QStringLiteral(
            "O motor não respondeu ao reparo. Reinstale o Kovi Radurevava pelo site e tente de novo.");
    }
    setEngineRepairSuggested(false);
    // The ids are collected before the first retry, so m_downloads is not being iterated while
    // retry runs.
    const QList<QUuid> candidates = repairRetryCandidates();
    for (const QUuid &id : candidates)
        retry(id);
    if (candidates.isEmpty())
        co_return QStringLiteral("Motor de mídia reparado.");
    if (candidates.size() == 1)
        co_return QStringLiteral("Motor reparado. Tentando o download de novo.");
    co_return QStringLiteral("Motor reparado. Tentando %1 downloads de novo.").arg(candidates.size());
}
