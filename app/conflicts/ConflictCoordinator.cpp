#include "conflicts/ConflictCoordinator.h"

#include "foundation/Preferences.h"
#include "foundation/SettingKeys.h"
#include "foundation/concurrency/RunOn.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

// Nobody is told to "ask" again: an answer of `ask` skips the file.
ConflictResolution decided(ConflictResolution resolution)
{
    return resolution == ConflictResolution::ask ? ConflictResolution::ignore : resolution;
}

}

ConflictCoordinator &ConflictCoordinator::shared()
{
    static ConflictCoordinator *instance = [] {
        auto *coordinator = new ConflictCoordinator;
        if (QCoreApplication *application = QCoreApplication::instance();
            application && coordinator->thread() != application->thread())
            coordinator->moveToThread(application->thread());
        return coordinator;
    }();
    return *instance;
}

ConflictCoordinator::ConflictCoordinator(UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults)
{
}

ConflictCoordinator::~ConflictCoordinator()
{
    // Nobody may stay suspended on a coordinator that is gone.
    if (m_current)
        m_current->slot->give(ConflictResolution::ignore);
    for (const Request &request : m_waiting)
        request.slot->give(ConflictResolution::ignore);
    if (m_currentBulk)
        m_currentBulk->slot->give({});
    for (const BulkRequest &request : m_waitingBulk)
        request.slot->give({});
}

void ConflictCoordinator::assertOnOwnThread() const
{
    Q_ASSERT_X(QThread::currentThread() == thread(), "ConflictCoordinator", "used off its own thread");
}

// MARK: requesters

QCoro::Task<ConflictResolution> ConflictCoordinator::requestResolution(ConflictInfo info,
                                                                       std::optional<QUuid> uploadTaskID,
                                                                       std::stop_token stop)
{
    // Named values, not temporaries, in the co_await (see ConflictChecker.cpp).
    auto work = [this, info, uploadTaskID] { return registerRequest(info, uploadTaskID); };
    auto registering = Async::runOn(this, std::move(work), stop);
    std::optional<Registration> registration = co_await registering;
    if (!registration)
        co_return ConflictResolution::ignore;
    if (registration->immediate)
        co_return *registration->immediate;

    const ResolutionSlot slot = registration->slot;
    const QPointer<ConflictCoordinator> coordinator = registration->coordinator;
    const quint64 serial = registration->serial;
    std::stop_callback onStop(stop, [slot, coordinator, serial] { answerStoppedRequester(slot, coordinator, serial); });
    ConflictResolution answer = co_await slot->awaitAnswer();
    co_return answer;
}

ConflictResolution ConflictCoordinator::requestResolutionBlocking(ConflictInfo info, std::optional<QUuid> uploadTaskID,
                                                                  std::stop_token stop)
{
    // Blocking the coordinator's own thread would wait for an answer that only it can give.
    Q_ASSERT_X(QThread::currentThread() != thread(), "ConflictCoordinator", "blocking wait on the main thread");
    auto work = [this, info, uploadTaskID] { return registerRequest(info, uploadTaskID); };
    std::optional<Registration> registration = Async::runOnBlocking(this, std::move(work), stop);
    if (!registration)
        return ConflictResolution::ignore;
    if (registration->immediate)
        return *registration->immediate;

    const std::optional<ConflictResolution> answer = registration->slot->waitBlocking(stop);
    if (answer)
        return *answer;
    answerStoppedRequester(registration->slot, registration->coordinator, registration->serial);
    return registration->slot->answer().value_or(ConflictResolution::ignore);
}

void ConflictCoordinator::answerStoppedRequester(const ResolutionSlot &slot, QPointer<ConflictCoordinator> coordinator,
                                                 quint64 serial)
{
    // Only a stop that decided the answer takes the question away: one that lost
    // to a real answer leaves the coordinator as that answer left it.
    if (!slot->give(ConflictResolution::ignore))
        return;
    postWithdrawal(coordinator, &ConflictCoordinator::withdraw, serial);
}

void ConflictCoordinator::postWithdrawal(QPointer<ConflictCoordinator> coordinator,
                                         void (ConflictCoordinator::*withdrawal)(quint64), quint64 serial)
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(
            application,
            [coordinator, withdrawal, serial] {
                if (coordinator)
                    (coordinator.data()->*withdrawal)(serial);
            },
            Qt::QueuedConnection);
    }
}

ConflictCoordinator::Registration ConflictCoordinator::registerRequest(ConflictInfo info,
                                                                       std::optional<QUuid> taskID)
{
    assertOnOwnThread();
    if (m_sessionDefault)
        return {m_sessionDefault, nullptr, 0, this};
    const ConflictResolution stored = storedDefaultResolution();
    if (stored != ConflictResolution::ask)
        return {stored, nullptr, 0, this};

    Request request{m_nextSerial++, std::move(info), std::make_shared<AnswerSlot<ConflictResolution>>(), taskID};
    Registration registration{std::nullopt, request.slot, request.serial, this};
    if (!m_current) {
        ConflictInfo shown = request.info;
        setCurrent(std::move(request));
        setPendingConflict(std::move(shown));
    } else {
        m_waiting.push_back(std::move(request));
        Q_EMIT waitingConflictsChanged();
    }
    return registration;
}

void ConflictCoordinator::withdraw(quint64 serial)
{
    assertOnOwnThread();
    if (m_current && m_current->serial == serial) {
        // Its sheet closes; the window's delivery then moves on to the next one.
        m_pendingResolution = PendingResolution{ConflictResolution::ignore, false};
        setPendingConflict(std::nullopt);
        return;
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->serial == serial) {
            m_waiting.erase(it);
            Q_EMIT waitingConflictsChanged();
            return;
        }
    }
}

QCoro::Task<QList<ConflictInfo>> ConflictCoordinator::requestBulkResolution(QList<ConflictInfo> conflicts,
                                                                           std::stop_token stop)
{
    auto work = [this, conflicts] { return registerBulkRequest(conflicts); };
    auto registering = Async::runOn(this, std::move(work), stop);
    std::optional<BulkRegistration> registration = co_await registering;
    if (!registration)
        co_return QList<ConflictInfo>();

    const BulkSlot slot = registration->slot;
    const QPointer<ConflictCoordinator> coordinator = registration->coordinator;
    const quint64 serial = registration->serial;
    std::stop_callback onStop(stop, [slot, coordinator, serial] {
        if (slot->give({}))
            postWithdrawal(coordinator, &ConflictCoordinator::withdrawBulk, serial);
    });
    QList<ConflictInfo> answered = co_await slot->awaitAnswer();
    co_return answered;
}

ConflictCoordinator::BulkRegistration ConflictCoordinator::registerBulkRequest(QList<ConflictInfo> conflicts)
{
    assertOnOwnThread();
    BulkRequest request{m_nextSerial++, std::move(conflicts), std::make_shared<AnswerSlot<QList<ConflictInfo>>>()};
    BulkRegistration registration{request.slot, request.serial, this};
    if (!m_currentBulk) {
        m_pendingBulkConflicts = request.conflicts;
        m_currentBulk = std::move(request);
        Q_EMIT pendingBulkConflictsChanged();
    } else {
        m_waitingBulk.push_back(std::move(request));
    }
    return registration;
}

void ConflictCoordinator::withdrawBulk(quint64 serial)
{
    assertOnOwnThread();
    if (m_currentBulk && m_currentBulk->serial == serial) {
        resolveBulk({});
        return;
    }
    std::erase_if(m_waitingBulk, [serial](const BulkRequest &request) { return request.serial == serial; });
}

// MARK: queues

void ConflictCoordinator::resolveConflict(const QUuid &taskID, ConflictResolution resolution)
{
    assertOnOwnThread();
    const ConflictResolution answer = decided(resolution);
    if (m_current && m_current->taskID == taskID) {
        // The transfer is told at once, so that it leaves its queue slot now; the
        // sheet closes and the delivery that follows moves on to the next conflict.
        m_current->slot->give(answer);
        m_pendingResolution = PendingResolution{answer, false};
        setPendingConflict(std::nullopt);
        return;
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->taskID == taskID) {
            const ResolutionSlot slot = it->slot;
            m_waiting.erase(it);
            Q_EMIT waitingConflictsChanged();
            slot->give(answer);
            return;
        }
    }
}

void ConflictCoordinator::setSessionDefault(std::optional<ConflictResolution> resolution)
{
    assertOnOwnThread();
    if (resolution == ConflictResolution::ask)
        resolution.reset(); // remembering "ask" would remember nothing
    if (m_sessionDefault == resolution)
        return;
    m_sessionDefault = resolution;
    Q_EMIT sessionDefaultChanged();
}

ConflictResolution ConflictCoordinator::storedDefaultResolution() const
{
    const QString stored = Preferences::text(SettingKeys::conflictResolutionDefault, m_defaults);
    return ConflictResolutions::fromRawValue(stored).value_or(ConflictResolution::ask);
}

// MARK: sheets

bool ConflictCoordinator::answer(ConflictResolution resolution, bool applyToAll)
{
    assertOnOwnThread();
    if (!m_current)
        return false;
    // The answer is stored before the conflict is cleared: clearing it closes the
    // sheet, and the delivery that follows reads the answer.
    m_pendingResolution = PendingResolution{decided(resolution), applyToAll};
    setPendingConflict(std::nullopt);
    return true;
}

void ConflictCoordinator::dismissPendingConflict()
{
    assertOnOwnThread();
    setPendingConflict(std::nullopt);
}

void ConflictCoordinator::deliverPendingResolution()
{
    assertOnOwnThread();
    const PendingResolution chosen = m_pendingResolution.value_or(PendingResolution{});
    m_pendingResolution.reset();
    if (!m_current)
        return;

    // The current fields are cleared before anyone is resumed, so that a
    // requester that asks again at once meets a consistent state.
    const Request answered = *m_current;
    setCurrent(std::nullopt);
    if (m_pendingConflict && m_pendingConflict->id == answered.info.id)
        setPendingConflict(std::nullopt);

    if (chosen.applyToAll) {
        setSessionDefault(chosen.resolution);
        std::deque<Request> waiting = std::exchange(m_waiting, {});
        if (!waiting.empty())
            Q_EMIT waitingConflictsChanged();
        for (const Request &request : waiting)
            request.slot->give(chosen.resolution);
    }
    answered.slot->give(chosen.resolution);
    showNextWaitingConflict();
}

QList<ConflictInfo> ConflictCoordinator::waitingConflicts() const
{
    QList<ConflictInfo> conflicts;
    conflicts.reserve(static_cast<qsizetype>(m_waiting.size()));
    for (const Request &request : m_waiting)
        conflicts.append(request.info);
    return conflicts;
}

void ConflictCoordinator::resolveBulk(QList<ConflictInfo> answered)
{
    assertOnOwnThread();
    const bool wasShown = !m_pendingBulkConflicts.isEmpty();
    m_pendingBulkConflicts.clear();
    std::optional<BulkRequest> current = std::exchange(m_currentBulk, std::nullopt);
    if (current)
        current->slot->give(std::move(answered));
    showNextBulkRequest();
    if (wasShown && m_pendingBulkConflicts.isEmpty())
        Q_EMIT pendingBulkConflictsChanged();
}

// MARK: internal

void ConflictCoordinator::setPendingConflict(std::optional<ConflictInfo> conflict)
{
    const bool changed = m_pendingConflict.has_value() != conflict.has_value()
        || (conflict && m_pendingConflict->id != conflict->id);
    m_pendingConflict = std::move(conflict);
    if (changed)
        Q_EMIT pendingConflictChanged();
}

void ConflictCoordinator::setCurrent(std::optional<Request> request)
{
    const bool changed = m_current.has_value() != request.has_value();
    m_current = std::move(request);
    if (changed)
        Q_EMIT canAnswerChanged();
}

void ConflictCoordinator::showNextWaitingConflict()
{
    bool queueChanged = false;
    while (!m_waiting.empty()) {
        Request next = std::move(m_waiting.front());
        m_waiting.pop_front();
        queueChanged = true;
        // A requester that stopped waiting a moment ago is not asked about.
        if (next.slot->isGiven())
            continue;
        ConflictInfo shown = next.info;
        setCurrent(std::move(next));
        setPendingConflict(std::move(shown));
        break;
    }
    if (queueChanged)
        Q_EMIT waitingConflictsChanged();
}

void ConflictCoordinator::showNextBulkRequest()
{
    while (!m_waitingBulk.empty()) {
        BulkRequest next = std::move(m_waitingBulk.front());
        m_waitingBulk.pop_front();
        if (next.slot->isGiven())
            continue;
        m_pendingBulkConflicts = next.conflicts;
        m_currentBulk = std::move(next);
        Q_EMIT pendingBulkConflictsChanged();
        return;
    }
}

#include "moc_ConflictCoordinator.cpp"
