// The yt-dlp self-update of BundledToolsManager, with its backup and rollback.
#include "social/BundledToolsManager.h"

#include "foundation/AtomicFile.h"
#include "foundation/concurrency/RunOn.h"
#include "foundation/HandledErrorReporter.h"
#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"
#include "social/MediaToolPaths.h"
#include "social/YtDlpUpdateOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 updateIntervalSeconds = 86'400;
constexpr mode_t restoredCopyMode = 0755;
constexpr mode_t backupMode = 0600;

const QStringList &ytDlpUpdateArguments()
{
    static const QStringList arguments{QStringLiteral("--update-to"), QStringLiteral("nightly")};
    return arguments;
}

const QString missingCopyMessage = QStringLiteral("A cópia gerenciada do yt-dlp não foi encontrada.");
const QString backupFailedMessage = QStringLiteral("Não foi possível criar a cópia de segurança do motor.");
const QString timeoutMessage = QStringLiteral("A atualização excedeu o tempo limite.");
const QString brokenUpdateMessage = QStringLiteral("A versão atualizada não respondeu ao diagnóstico.");
const QString stoppedMessage = QStringLiteral("A atualização foi interrompida.");
const QString inUseMessage =
    QStringLiteral("O motor de mídia está em uso por um download; tente de novo quando ele terminar.");

// The daily rule. A date up to a day ahead (a clock set back a little) still
// counts as today's; one further ahead cannot be a real attempt of this machine
// and would block the updates until that day, so it counts as absent.
bool attemptedWithinADay(const std::optional<QDateTime> &last, const QDateTime &now)
{
    if (!last || !last->isValid())
        return false;
    const qint64 elapsed = last->secsTo(now);
    return elapsed < updateIntervalSeconds && elapsed > -updateIntervalSeconds;
}

}

QString BundledToolsManager::backupPath() const
{
    return QDir(m_setup.managedFolder).filePath(MediaToolPaths::ytDlp + QStringLiteral(".last-known-good"));
}

YtDlpUpdateResult BundledToolsManager::updateYtDlp(bool force)
{
    YtDlpUpdateResult result = [&] {
        std::lock_guard updateLock(m_ytDlpUpdateLock);
        return updateHolding(force);
    }();
    Q_EMIT m_availability->changed();
    return result;
}

QCoro::Task<YtDlpUpdateResult> BundledToolsManager::updateYtDlpAsync(bool force)
{
    auto job = [this, force] { return updateYtDlp(force); };
    std::optional<YtDlpUpdateResult> result = co_await Async::runOnWorker(job);
    co_return result.value_or(YtDlpUpdateResult::failed(stoppedMessage));
}

YtDlpUpdateResult BundledToolsManager::updateHolding(bool force)
{
    const QDateTime now = m_setup.now ? m_setup.now() : QDateTime::currentDateTimeUtc();
    if (!force && attemptedWithinADay(m_setup.defaults->date(SettingKeys::ytdlpLastUpdate), now))
        return YtDlpUpdateResult::skipped();

    // yt-dlp rewrites its own file: no program may run from it meanwhile. A
    // routine check gives way to a download at once and comes back at the next
    // check; a forced one waits a little.
    const ToolFileLocks::Exclusive hold = m_fileLocks.holdForReplacement(
        MediaToolPaths::ytDlp, force ? m_setup.replacementWait : std::chrono::milliseconds(0));
    if (!hold.owns_lock())
        return force ? YtDlpUpdateResult::failed(inUseMessage) : YtDlpUpdateResult::skipped();

    // Stored before anything is tried: a failed attempt counts for the day too.
    m_setup.defaults->setDate(SettingKeys::ytdlpLastUpdate, now);
    if (const std::optional<QString> problem = provisionToolsIfNeeded(MediaToolPaths::ytDlp))
        return YtDlpUpdateResult::failed(*problem);
    const QString managed = managedToolPath(MediaToolPaths::ytDlp);
    // An update killed half-way left its backup, and perhaps a copy it had
    // half rewritten: the next one starts from the copy that ran.
    if (isLeftoverBackup() && !runsSuccessfullyUnheld(managed, MediaToolPaths::ytDlp, ToolPriority::normal))
        restoreLeftoverBackup(MediaToolPaths::ytDlp);
    if (!mayRun(managed))
        return YtDlpUpdateResult::failed(missingCopyMessage);
    return updateManagedCopy(managed);
}

YtDlpUpdateResult BundledToolsManager::updateManagedCopy(const QString &managed)
{
    const QString backup = backupPath();
    if (QFileInfo::exists(backup) && !QFile::remove(backup))
        return YtDlpUpdateResult::failed(backupFailedMessage);
    if (!AtomicFile::copyFile(managed, backup, backupMode))
        return YtDlpUpdateResult::failed(backupFailedMessage);

    const UpdateCommandOutcome outcome = ToolRuns::runUpdateCommand(managed, ytDlpUpdateArguments(), runContext());
    using Ending = UpdateCommandOutcome::Ending;
    if (outcome.ending != Ending::exited || outcome.status != 0) {
        restoreBackup(backup, managed);
        QString message = outcome.output;
        if (outcome.ending == Ending::timedOut)
            message = timeoutMessage;
        else if (outcome.ending == Ending::launchFailed)
            message = outcome.launchError;
        else if (outcome.ending == Ending::stopped)
            message = stoppedMessage;
        // A stop is the application quitting, not a failure of the update.
        if (outcome.ending != Ending::stopped)
            reportFailedUpdate(outcome.ending == Ending::exited ? outcome.status : -1, message);
        QFile::remove(backup);
        return YtDlpUpdateResult::failed(message);
    }

    if (!runsSuccessfullyUnheld(managed, MediaToolPaths::ytDlp, ToolPriority::normal)) {
        restoreBackup(backup, managed);
        QFile::remove(backup);
        return YtDlpUpdateResult::failed(brokenUpdateMessage);
    }

    const std::optional<QString> current =
        YtDlpUpdateOutput::parseVersionLine(YtDlpUpdateOutput::currentVersionPrefix, outcome.output);
    const std::optional<QString> latest =
        YtDlpUpdateOutput::parseVersionLine(YtDlpUpdateOutput::latestVersionPrefix, outcome.output);
    const QString newVersion = latest.value_or(current.value_or(QStringLiteral("versão verificada")));
    setVerifiedPath(MediaToolPaths::ytDlp, managed);
    recordFingerprint(managed, MediaToolPaths::ytDlp);
    QFile::remove(backup);
    if (current && *current == newVersion)
        return YtDlpUpdateResult::upToDate(newVersion);
    return YtDlpUpdateResult::updated(current, newVersion);
}

void BundledToolsManager::restoreBackup(const QString &backup, const QString &managed)
{
    if (!AtomicFile::copyFile(backup, managed, restoredCopyMode))
        provisionToolHolding(MediaToolPaths::ytDlp, true);
    // The restored copy is proven again by the next verification.
    setVerifiedPath(MediaToolPaths::ytDlp, std::nullopt);
    recordFingerprint(std::nullopt, MediaToolPaths::ytDlp);
}

void BundledToolsManager::reportFailedUpdate(int status, const QString &output)
{
    const QVariantMap context{
        {QStringLiteral("step"), QStringLiteral("ytdlp_update")},
        {QStringLiteral("status"), status},
        {QStringLiteral("reason"), YtDlpUpdateOutput::classifyUpdateFailure(status, output)},
        {QStringLiteral("errorLine"), YtDlpUpdateOutput::summarizeUpdateOutput(output)},
    };
    HandledErrorReporter::captureMessage(QStringLiteral("Falha ao atualizar yt-dlp; versão anterior restaurada"),
                                         ReportLevel::warning, context);
}
