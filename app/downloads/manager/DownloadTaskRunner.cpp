// The run of one queued file: reservation, conflict answer, attempts with
// growing pauses, and giving the destination back when the run ends.

#include "conflicts/ConflictCoordinator.h"
#include "conflicts/UniqueFileName.h"
#include "downloads/manager/DownloadManager.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/concurrency/Sleeper.h"
#include "links/LocalNames.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

// Before attempt a + 2 (a: the index of the attempt that failed): 1, 2, 4, 8, 16, then 30 s.
std::chrono::seconds pauseBeforeNextAttempt(int failedIndex)
{
    const int exponent = std::min(failedIndex, 5);
    return std::chrono::seconds(std::min(1 << exponent, 30));
}

// How many times one run asks again about a file that appeared at its
// destination before it gives up.
constexpr int maxDestinationRechecks = 3;

const QString destinationKeptTaken = QStringLiteral(
    "Outro arquivo continuou aparecendo no destino durante o download e não foi substituído. "
    "Escolha outra pasta ou tente novamente.");

}

void DownloadManager::recordReservation(const QUuid &id, const DownloadDestinationReservation &reservation)
{
    m_destinationReservations.insert(id, reservation);
    const QString name = QFileInfo(reservation.path).fileName();
    if (DownloadTask *task = findTask(id))
        task->resolvedLocalName = name;
    m_services.store->updateResolvedLocalName(id, name);
}

bool DownloadManager::controlLanded(const QUuid &id, const std::stop_token &stop)
{
    const DownloadTask *task = findTask(id);
    return stop.stop_requested() || !task || task->status.state == DownloadTask::State::paused
        || task->status.state == DownloadTask::State::cancelled;
}

QCoro::Task<DownloadManager::ConflictStep> DownloadManager::resolveDestinationConflict(QUuid id, DriveFile file,
                                                                                       QString destinationFolder,
                                                                                       bool afterRefusedInstall,
                                                                                       std::stop_token stop)
{
    if (DownloadTask *task = findTask(id)) {
        task->phaseMessage = QStringLiteral("Verificando conflito");
        publish();
    }
    const auto current = m_destinationReservations.constFind(id);
    if (current == m_destinationReservations.constEnd())
        co_return ConflictStep::stopped;
    const DownloadDestinationReservation reservation = *current;
    const QString reservedName = QFileInfo(reservation.path).fileName();

    auto checking = m_services.checkDownloadConflict(file, destinationFolder, reservedName);
    std::optional<ConflictInfo> conflict = co_await checking;
    // The check does not stop for a control: a pause or cancel that landed
    // meanwhile ends the run here, before anything writes over the task.
    if (controlLanded(id, stop))
        co_return ConflictStep::stopped;
    if (!conflict && !afterRefusedInstall)
        co_return ConflictStep::proceed;

    ConflictResolution answer = ConflictResolution::rename;
    if (conflict) {
        auto asking = m_services.conflicts->requestResolution(*conflict, id);
        answer = co_await asking;
    }
    // Without a description of what is there (the check could not read it), the
    // file that appeared is kept and the download takes a free name.

    // Paused or cancelled while the question was open: the controls have set
    // the task, and the ignore that a cancel answers must not turn it into a
    // skipped one.
    if (controlLanded(id, stop))
        co_return ConflictStep::stopped;
    switch (answer) {
    case ConflictResolution::replace:
        co_return ConflictStep::proceedReplacing;
    case ConflictResolution::rename: {
        FileNameReservation free = uniqueFileName(reservedName, destinationFolder);
        const QString name = free ? free.name() : reservedName;
        const DownloadDestinationReservation renamed = m_services.destinations->reserve(
            destinationFolder + QLatin1Char('/') + name, id, reservation);
        recordReservation(id, renamed);
        publish();
        co_return ConflictStep::proceed;
    }
    case ConflictResolution::ignore:
    case ConflictResolution::ask:
        break;
    }
    m_services.store->remove(id);
    if (DownloadTask *skipped = findTask(id)) {
        skipped->status.state = DownloadTask::State::skipped;
        skipped->phaseMessage = QStringLiteral("Ignorado");
        skipped->speed = 0;
        skipped->eta = 0;
        publish();
    }
    co_return ConflictStep::skipped;
}

QCoro::Task<void> DownloadManager::runTask(QUuid id, DriveFile file, QString destinationFolder, QString email,
                                           std::optional<DownloadResumeRecord> resumeData, std::stop_token stop)
{
    // 1. Entry check.
    if (stop.stop_requested()) {
        DownloadTask *task = findTask(id);
        if (task && task->status.state != DownloadTask::State::paused
            && task->status.state != DownloadTask::State::cancelled) {
            task->status.state = DownloadTask::State::cancelled;
            publish();
        }
        co_return;
    }
    {
        DownloadTask *task = findTask(id);
        if (!task || task->status.state == DownloadTask::State::cancelled)
            co_return;
        // 2. Phase text.
        task->phaseMessage = resumeData ? QStringLiteral("Retomando") : QStringLiteral("Preparando");
    }

    // 3-5. The destination, reserved so that no other queued task writes it.
    const DownloadTask *listed = findTask(id);
    const QString localName = listed->resolvedLocalName.value_or(localFileName(file));
    std::optional<DownloadDestinationReservation> previous;
    if (const auto found = m_destinationReservations.constFind(id); found != m_destinationReservations.constEnd())
        previous = *found;
    DownloadDestinationReservation reservation =
        m_services.destinations->reserve(destinationFolder + QLatin1Char('/') + localName, id, previous);
    recordReservation(id, reservation);
    publish();

    auto endRun = [this, id] {
        m_checksumRetryGranted.remove(id);
        const auto held = m_destinationReservations.constFind(id);
        if (held != m_destinationReservations.constEnd())
            finishRun(id, *held);
    };

    // 6.
    if (stop.stop_requested()) {
        finishRun(id, reservation);
        co_return;
    }

    // 7-9. The conflict check (not for a resumed stream: it checked when it began).
    bool replaceGranted = false;
    if (!resumeData) {
        auto resolving = resolveDestinationConflict(id, file, destinationFolder, false, stop);
        const ConflictStep step = co_await resolving;
        if (step == ConflictStep::skipped || step == ConflictStep::stopped) {
            endRun();
            co_return;
        }
        replaceGranted = step == ConflictStep::proceedReplacing;
    }

    // 10. Attempt limit.
    const qint64 configured = maxDownloadAttempts();
    qint64 limit = configured;
    int index = 0;
    int rechecks = 0;
    std::optional<DownloadResumeRecord> firstResume = std::move(resumeData);
    for (;;) {
        // 11. One attempt.
        auto attempt = downloadFile(id, file, destinationFolder, index + 1, int(std::min<qint64>(limit, INT32_MAX)),
                                    email, index == 0 ? std::move(firstResume) : std::nullopt, replaceGranted, stop);
        const FileStep step = co_await attempt;
        firstResume.reset();
        if (step == FileStep::finished) {
            endRun();
            co_return;
        }
        if (step == FileStep::destinationTaken) {
            // A file appeared at the destination that nobody agreed to replace:
            // ask again instead of writing over it.
            if (controlLanded(id, stop)) {
                endRun();
                co_return;
            }
            if (++rechecks > maxDestinationRechecks) {
                settleFailed(id, file, email, destinationKeptTaken);
                endRun();
                co_return;
            }
            auto resolving = resolveDestinationConflict(id, file, destinationFolder, true, stop);
            const ConflictStep again = co_await resolving;
            if (again == ConflictStep::skipped || again == ConflictStep::stopped) {
                endRun();
                co_return;
            }
            replaceGranted = again == ConflictStep::proceedReplacing;
            continue;
        }
        // 13. Another attempt wanted.
        if (m_checksumRetryGranted.contains(id))
            limit = std::max<qint64>(limit, index + 2);
        if (index + 1 >= limit) {
            endRun();
            co_return;
        }
        if (DownloadTask *task = findTask(id)) {
            task->status.state = DownloadTask::State::waiting;
            task->phaseMessage = QStringLiteral("Tentando novamente");
            publish();
        }
        auto sleeping = Async::sleepFor(pauseBeforeNextAttempt(index), stop);
        const bool slept = co_await sleeping;
        if (!slept || controlLanded(id, stop)) {
            endRun();
            co_return;
        }
        ++index;
    }
}

void DownloadManager::finishRun(const QUuid &id, const DownloadDestinationReservation &reservation)
{
    if (const DownloadTask *task = findTask(id); task && task->status.state == DownloadTask::State::paused)
        return;
    const auto stored = m_destinationReservations.find(id);
    if (stored == m_destinationReservations.end() || stored->executionToken != reservation.executionToken)
        return;
    m_destinationReservations.erase(stored);
    m_services.destinations->release(reservation);
}
