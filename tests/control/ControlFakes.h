/*
 * In-memory versions of the interfaces that control commands work on, so a test can run commands
 * without real queues, uploads or dialogs. A test sets up state through public members or add,
 * lets the command call the interface, and then reads what was recorded. Nothing here locks, so
 * the objects must not be used from several threads at once.
 */
#pragma once

#include "control/ControlCaller.h"
#include "control/ControlUploadTarget.h"
#include "control/ControlledQueue.h"
#include "control/ExternalMediaQueue.h"

#include <QJsonObject>
#include <QList>

// Queues, an upload target and a confirmer that record what the commands ask.
namespace kovi::test {

// Keeps entries in the order they were added and moves them between phases on request. Calls are
// logged even when they change nothing, so a test can tell a command that was never issued from
// one that had no effect.
class FakeQueue final : public ControlledQueue {
public:
    explicit FakeQueue(QString kind, bool restartsFromZero = false)
        : m_kind(std::move(kind)), m_restarts(restartsFromZero)
    {
    }

    QUuid add(Phase phase, const QString &name = QStringLiteral("item"))
    {
        const QUuid id = QUuid::createUuid();
        // The description stays empty here and is built anew by each call to entries.
        m_entries.append({id, phase, {}});
        m_names.append(name);
        return id;
    }
    Phase phase(const QUuid &id) const
    {
        for (const Entry &entry : m_entries)
            if (entry.id == id)
                return entry.phase;
        // An unknown id reads as ended, just like a cancelled entry, so this value alone does not
        // prove that the entry was ever in the queue.
        return Phase::ended;
    }

    QList<Entry> entries() const override
    {
        // Works on a copy, so the descriptions filled in never reach the stored entries and a
        // caller's changes do not touch the queue.
        QList<Entry> described = m_entries;
        for (qsizetype i = 0; i < described.size(); ++i)
            described[i].item = QJsonObject{{QStringLiteral("id"), ControlledQueueText::idText(described[i].id)},
                                            {QStringLiteral("tipo"), m_kind},
                                            {QStringLiteral("nome"), m_names[i]}};
        return described;
    }
    // As the managers do: pause only what waits or runs, resume only the paused,
    // cancel whatever it is asked to.
    void pause(const QUuid &id) override
    {
        calls.append(QStringLiteral("pause"));
        set(id, [](Phase p) { return p == Phase::waiting || p == Phase::running ? Phase::paused : p; });
    }
    void resume(const QUuid &id) override
    {
        calls.append(QStringLiteral("resume"));
        set(id, [](Phase p) { return p == Phase::paused ? Phase::waiting : p; });
    }
    void cancel(const QUuid &id) override
    {
        // The cancelled entry is not removed: entries still returns it, with the phase ended.
        calls.append(QStringLiteral("cancel"));
        set(id, [](Phase) { return Phase::ended; });
    }
    bool pauseRestartsFromZero() const override { return m_restarts; }

    QStringList calls;

private:
    template <typename Change>
    void set(const QUuid &id, Change change)
    {
        // The change receives the current phase and returns the next one, so each operation states
        // its own rule. An id that is not in the list changes nothing.
        for (Entry &entry : m_entries)
            if (entry.id == id)
                entry.phase = change(entry.phase);
    }
    QString m_kind;
    bool m_restarts;
    QList<Entry> m_entries;
    // Runs parallel to m_entries: index i in both lists is the same item, so an entry must be
    // added to or removed from both together.
    QStringList m_names;
};

// Offers a settable account and folder, and keeps two views of what was enqueued: one flat list of
// uploads and one record per call.
class FakeUploadTarget final : public ControlUploadTarget {
public:
    Account accountState{true, QStringLiteral("ana@example.com"), false};
    Folder folder{QStringLiteral("root"), QStringLiteral("Meu Drive")};
    QList<QueuedUpload> queued;
    struct Call {
        QStringList paths;
        QString folderID;
        // Stored as passed, so a test can tell a call without a folder name from one with an empty
        // name.
        std::optional<QString> folderName;
    };
    QList<Call> enqueued;

    Account account() const override { return accountState; }
    Folder currentFolder() const override { return folder; }
    QList<QueuedUpload> uploads() const override { return queued; }
    QList<QUuid> enqueue(const QList<ConfirmedSource> &sources, const QString &folderID,
                         const std::optional<QString> &folderName) override
    {
        QStringList paths;
        QList<QUuid> ids;
        for (const ConfirmedSource &source : sources) {
            const QUuid id = QUuid::createUuid();
            paths.append(source.path);
            // The upload shows in uploads from now on, so a later command on the same target sees
            // what an earlier one queued.
            queued.append({id, folderID, source.path, true});
            ids.append(id);
        }
        // One record per call even when there are no sources, and the returned ids follow the
        // order of the sources.
        enqueued.append({paths, folderID, folderName});
        return ids;
    }
};

class FakeConfirmer final : public UploadConfirmer {
public:
    Answer answer = Answer::accepted;
    QList<Request> asked;
    QStringList told; // why an accepted request was not sent
    // Runs while a question is open, so a test can change the state between asking and answering.
    // The empty default matters, because calling a std::function that holds nothing throws.
    std::function<void()> whileAsking = [] {};

    QCoro::Task<Answer> confirm(Request request) override
    {
        asked.append(request);
        // The request is already recorded here and the answer is read only afterwards, so the
        // callback can inspect the one and still change the other.
        whileAsking();
        co_return answer;
    }
    void tellNotSent(QString reason) override { told.append(reason); }
};

// A caller of the control socket as a command sees it: still waiting, told
// already that nothing could run, or holding the reply left for it meanwhile.
class FakeCaller final : public ControlCaller {
public:
    bool toldCouldNotRun = false;
    std::optional<QJsonObject> meanwhile;

    bool waits() const override { return !toldCouldNotRun; }
    bool replyMeanwhile(QJsonObject reply) override
    {
        // A refused reply is not stored, so meanwhile keeps what it held before. An accepted one
        // replaces any earlier reply.
        if (toldCouldNotRun)
            return false;
        meanwhile = std::move(reply);
        return true;
    }
};

class FakeMediaQueue final : public ExternalMediaQueue {
public:
    QList<SocialDownloadItem> queued;
    QList<RefusedRequest> refused;
    void enqueueExternal(SocialDownloadItem item) override { queued.append(std::move(item)); }
    void recordRefused(const RefusedRequest &request) override { refused.append(request); }
};

}
