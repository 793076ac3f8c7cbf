#pragma once

#include "conflicts/AnswerSlot.h"
#include "conflicts/ConflictInfo.h"
#include "foundation/UserDefaults.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <deque>
#include <memory>
#include <optional>
#include <stop_token>

// The one place where a transfer that met an existing file waits for an answer.
// The answer comes, in this order, from the answer remembered for the current
// user operation (`sessionDefault`, set by an apply-to-all answer), from the
// default stored in the settings, or from the user: the conflict is published in
// `pendingConflict` for the sheet, one at a time, the others waiting first in,
// first out.
//
// Its state lives on the main thread, where the sheet answers it. Requesters
// may be anywhere: the coroutine form resumes its caller on the caller's thread,
// the blocking form is for worker threads. Each wait takes a stop token: a
// transfer that is paused or cancelled while it waits gets `ignore` at once and
// leaves the queue (its question goes away too). Each requester receives exactly
// one answer, and never `ask`.
//
// The sheet's side: it answers with answer() only while canAnswer(), which
// stores the answer and clears `pendingConflict`; when the sheet has gone, the
// window calls deliverPendingResolution(), which resumes the requester (with an
// apply-to-all answer every waiting one too) and publishes the next conflict.
// A sheet that goes without an answer counts as `ignore`.
class ConflictCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPendingConflict READ hasPendingConflict NOTIFY pendingConflictChanged)
    Q_PROPERTY(bool canAnswer READ canAnswer NOTIFY canAnswerChanged)
    Q_PROPERTY(int waitingCount READ waitingCount NOTIFY waitingConflictsChanged)
    Q_PROPERTY(bool hasPendingBulkConflicts READ hasPendingBulkConflicts NOTIFY pendingBulkConflictsChanged)
public:
    // The answer chosen in the sheet, held until the sheet has gone.
    struct PendingResolution {
        ConflictResolution resolution = ConflictResolution::ignore;
        bool applyToAll = false;
        bool operator==(const PendingResolution &) const = default;
    };

    // Created on first use and moved to the main thread, whoever asks first.
    static ConflictCoordinator &shared();

    explicit ConflictCoordinator(UserDefaults &defaults = UserDefaults::shared(), QObject *parent = nullptr);
    ~ConflictCoordinator() override;

    // Requesters, from the transfer's own task. `uploadTaskID` is the id of
    // whichever transfer asks (download, upload or social item); without one, the
    // question can be answered only through the sheet or the stop.
    QCoro::Task<ConflictResolution> requestResolution(ConflictInfo info, std::optional<QUuid> uploadTaskID,
                                                      std::stop_token stop = {});
    ConflictResolution requestResolutionBlocking(ConflictInfo info, std::optional<QUuid> uploadTaskID,
                                                 std::stop_token stop = {});
    // Several conflicts answered at once in the bulk sheet: the answered list, each
    // record with its `resolution`, or an empty list when the sheet was cancelled
    // or the stop came first. Nothing in the system asks this yet.
    QCoro::Task<QList<ConflictInfo>> requestBulkResolution(QList<ConflictInfo> conflicts, std::stop_token stop = {});

    // The queues (main thread). Answers the question of that transfer, shown or
    // waiting; the requester gets the answer at once.
    void resolveConflict(const QUuid &taskID, ConflictResolution resolution);
    std::optional<ConflictResolution> sessionDefault() const { return m_sessionDefault; }
    // Every user operation that may meet several conflicts starts by clearing it.
    void setSessionDefault(std::optional<ConflictResolution> resolution);
    // `kovi.conflictResolution.default`; `ask` when absent or unrecognised.
    ConflictResolution storedDefaultResolution() const;

    // The sheets (main thread).
    const std::optional<ConflictInfo> &pendingConflict() const { return m_pendingConflict; }
    bool hasPendingConflict() const { return m_pendingConflict.has_value(); }
    // A requester waits on the current conflict (the sheet's buttons work).
    bool canAnswer() const { return m_current.has_value(); }
    // The sheet's answer; `ask` counts as `ignore`. False, changing nothing, when
    // no requester waits.
    bool answer(ConflictResolution resolution, bool applyToAll);
    // The sheet was closed from the window's side: the conflict is no longer shown.
    Q_INVOKABLE void dismissPendingConflict();
    // To be called whenever the single-conflict sheet has gone, whatever closed it.
    Q_INVOKABLE void deliverPendingResolution();
    const std::optional<PendingResolution> &pendingResolution() const { return m_pendingResolution; }
    // The conflicts waiting behind the current one, oldest first.
    QList<ConflictInfo> waitingConflicts() const;
    int waitingCount() const { return static_cast<int>(m_waiting.size()); }

    const QList<ConflictInfo> &pendingBulkConflicts() const { return m_pendingBulkConflicts; }
    bool hasPendingBulkConflicts() const { return !m_pendingBulkConflicts.isEmpty(); }
    // Ends the bulk list now shown (an empty list: cancelled) and shows the next.
    void resolveBulk(QList<ConflictInfo> answered);

Q_SIGNALS:
    void pendingConflictChanged();
    void canAnswerChanged();
    void waitingConflictsChanged();
    void pendingBulkConflictsChanged();
    void sessionDefaultChanged();

private:
    using ResolutionSlot = std::shared_ptr<AnswerSlot<ConflictResolution>>;
    using BulkSlot = std::shared_ptr<AnswerSlot<QList<ConflictInfo>>>;

    struct Request {
        quint64 serial = 0;
        ConflictInfo info;
        ResolutionSlot slot;
        std::optional<QUuid> taskID;
    };
    struct BulkRequest {
        quint64 serial = 0;
        QList<ConflictInfo> conflicts;
        BulkSlot slot;
    };
    // What a requester learns on the main thread: an answer now, or a slot to wait on.
    struct Registration {
        std::optional<ConflictResolution> immediate;
        ResolutionSlot slot;
        quint64 serial = 0;
        QPointer<ConflictCoordinator> coordinator;
    };
    struct BulkRegistration {
        BulkSlot slot;
        quint64 serial = 0;
        QPointer<ConflictCoordinator> coordinator;
    };

    Registration registerRequest(ConflictInfo info, std::optional<QUuid> taskID);
    BulkRegistration registerBulkRequest(QList<ConflictInfo> conflicts);
    // A requester stopped waiting (its answer was `ignore`): its question goes.
    void withdraw(quint64 serial);
    void withdrawBulk(quint64 serial);
    // Takes a stopped requester's question away on the coordinator's thread,
    // unless the coordinator is gone by then.
    static void postWithdrawal(QPointer<ConflictCoordinator> coordinator,
                               void (ConflictCoordinator::*withdrawal)(quint64), quint64 serial);
    static void answerStoppedRequester(const ResolutionSlot &slot, QPointer<ConflictCoordinator> coordinator,
                                       quint64 serial);

    void setPendingConflict(std::optional<ConflictInfo> conflict);
    void setCurrent(std::optional<Request> request);
    void showNextWaitingConflict();
    void showNextBulkRequest();
    void assertOnOwnThread() const;

    UserDefaults &m_defaults;
    std::optional<ConflictInfo> m_pendingConflict;
    QList<ConflictInfo> m_pendingBulkConflicts;
    std::optional<ConflictResolution> m_sessionDefault;
    std::optional<Request> m_current;
    std::optional<PendingResolution> m_pendingResolution;
    std::deque<Request> m_waiting;
    std::optional<BulkRequest> m_currentBulk;
    std::deque<BulkRequest> m_waitingBulk;
    quint64 m_nextSerial = 1;
};
