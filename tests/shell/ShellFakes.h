/*
 * The recording fakes append a text entry to one shared Journal in their overrides, then run an
 * optional hook or return a canned answer, so a test shapes behaviour by setting public members
 * before it drives the shell. ShellFixture owns the journal, the fakes and the stores, and hands
 * out their addresses through a ShellServices struct. The fakes hold the journal by reference, so
 * it must outlive them; the order of the fixture's members takes care of that. pendingRecord makes
 * filled-in transfers to feed to the queues and the pending store.
 */
#pragma once

// Recording stand-ins for the services the shell calls, over real stores in a
// temporary folder. Every call is written into one journal, so that a test can
// read the order in which the shell called them.
#include "browser/ThumbnailPruner.h"
#include "foundation/CrashReporter.h"
#include "foundation/HistoryStore.h"
#include "foundation/KeychainStore.h"
#include "foundation/MemorySecretBackend.h"
#include "foundation/NotificationManager.h"
#include "foundation/PendingTransferQueue.h"
#include "foundation/TransferPersistenceStore.h"
#include "foundation/UserDefaults.h"
#include "shell/services/ExternalControl.h"
#include "shell/services/NullServices.h"
#include "shell/services/ShellServices.h"
#include "shell/services/SignInState.h"
#include "shell/services/SocialQueue.h"

#include <QDBusConnection>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>

namespace kovi::test {

// The entries stand in the order in which add took the lock, so calls from several threads still
// get one order. The mutex makes a Journal impossible to copy or move, hence the references in the
// fakes.
class Journal {
public:
    void add(const QString &entry)
    {
        std::lock_guard lock(m_mutex);
        m_entries.append(entry);
    }
    // Returns a copy taken under the lock, so a test can walk through it while another thread goes
    // on adding.
    QStringList entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    // Compares whole entries: "downloads.restore" does not match "downloads.restore:a.pdf".
    bool contains(const QString &entry) const { return entries().contains(entry); }
    // Gives the first equal entry, or -1 when there is none. As -1 is smaller than any real
    // position, a test that compares two positions needs to know that both entries exist.
    qsizetype indexOf(const QString &entry) const { return entries().indexOf(entry); }

private:
    mutable std::mutex m_mutex;
    QStringList m_entries;
};

// One class plays both the download and the upload queue; the name given to the constructor is the
// prefix that tells their entries apart.
class RecordingQueue : public PendingTransferQueue {
public:
    RecordingQueue(Journal &journal, QString name) : m_journal(journal), m_name(std::move(name)) {}

    void checkpointActiveTransfers() override
    {
        m_journal.add(m_name + QStringLiteral(".checkpoint"));
        // The entry is already written when the hook runs, so whatever the hook records comes
        // after it. The check is needed because calling an empty std::function throws.
        if (onCheckpoint)
            onCheckpoint();
    }
    bool restorePending(const PendingTransfer &record) override
    {
        // Written before the two checks, so rejected attempts show in the journal too; `restored`
        // holds the accepted ones alone.
        m_journal.add(m_name + QStringLiteral(".restore:") + record.fileName);
        if (held.contains(record.id))
            return false;
        // A refused id stays out of `held`, so holdsTransfer tells the two kinds of false apart:
        // true for a duplicate, false for a refusal.
        if (refuse.contains(record.id))
            return false;
        held.insert(record.id);
        restored.append(record);
        return true;
    }
    bool holdsTransfer(const QUuid &id) const override { return held.contains(id); }
    bool hasActiveTransfers() const override { return active; }

    // Filled by restorePending, or by the test in advance to play a queue that already has the
    // transfer.
    QSet<QUuid> held;
    QSet<QUuid> refuse;
    QList<PendingTransfer> restored;
    bool active = false;
    std::function<void()> onCheckpoint;

private:
    Journal &m_journal;
    QString m_name;
};

class RecordingSocialQueue : public SocialQueue {
public:
    explicit RecordingSocialQueue(Journal &journal) : m_journal(journal) {}
    QSet<QString> activeExternalRequestIDs() override
    {
        m_journal.add(QStringLiteral("social.activeRequests"));
        return active;
    }
    void flushDownloadList() override { m_journal.add(QStringLiteral("social.flush")); }
    void stopChildProcesses() override
    {
        m_journal.add(QStringLiteral("social.stopChildren"));
        if (onStopChildren)
            onStopChildren();
    }
    QSet<QString> active;
    std::function<void()> onStopChildren;

private:
    Journal &m_journal;
};

class RecordingStatuses : public ExternalRequestStatuses {
public:
    explicit RecordingStatuses(Journal &journal) : m_journal(journal) {}
    int markInterrupted(const QSet<QString> &except) override
    {
        // A QSet has no fixed order, so the ids are sorted to give a predictable entry: {b, a}
        // becomes "statuses.markInterrupted:a,b". An empty set leaves nothing after the colon.
        QStringList ids(except.begin(), except.end());
        ids.sort();
        m_journal.add(QStringLiteral("statuses.markInterrupted:") + ids.join(QLatin1Char(',')));
        return 0;
    }
    void flushStatuses() override { m_journal.add(QStringLiteral("statuses.flush")); }

private:
    Journal &m_journal;
};

class RecordingTools : public MediaTools {
public:
    explicit RecordingTools(Journal &journal) : m_journal(journal) {}
    void provisionToolsIfNeeded() override
    {
        m_journal.add(QStringLiteral("tools.provision"));
        if (duringProvision)
            duringProvision();
    }
    YtDlpUpdateResult updateYtDlp(bool force) override
    {
        m_journal.add(force ? QStringLiteral("tools.updateYtDlp:forced") : QStringLiteral("tools.updateYtDlp"));
        // The answer is the same for a forced update; only the journal entry shows the difference.
        return YtDlpUpdateResult::skipped;
    }
    void verifyToolsInBackground() override { m_journal.add(QStringLiteral("tools.verify")); }
    void stopChildProcesses() override { m_journal.add(QStringLiteral("tools.stopChildren")); }

    // Runs inside the provisioning step, on the thread that runs the maintenance.
    std::function<void()> duringProvision;

private:
    Journal &m_journal;
};

class RecordingControl : public ControlServer {
public:
    explicit RecordingControl(Journal &journal) : m_journal(journal) {}
    void setEnabled(bool on, const QString &socketPath) override
    {
        // The flag is written as a digit, for example "control.setEnabled:1:/tmp/s". A digit
        // brings in no new place marker, so the second arg fills %2 with the path.
        m_journal.add(QStringLiteral("control.setEnabled:%1:%2").arg(on).arg(socketPath));
    }

private:
    Journal &m_journal;
};

class RecordingIntake : public UrlIntake {
public:
    explicit RecordingIntake(Journal &journal) : m_journal(journal) {}
    QCoro::Task<> handleOpenURL(QUrl url) override
    {
        m_journal.add(QStringLiteral("intake:") + url.toString());
        // Makes the function a coroutine although it awaits nothing. The task ends without
        // suspending, so the entry is there as soon as the call returns.
        co_return;
    }

private:
    Journal &m_journal;
};

class RecordingThumbnails : public ThumbnailPruner {
public:
    explicit RecordingThumbnails(Journal &journal) : m_journal(journal) {}
    void pruneDiskCache(int days) override { m_journal.add(QStringLiteral("thumbnails.prune:%1").arg(days)); }

private:
    Journal &m_journal;
};

// A full set of shell services: recording fakes for the other subsystems, real
// stores in a temporary folder, notifications on a bus of the caller's choice.
struct ShellFixture {
    // Members are built in the order of their declaration, so folder, journal and defaults exist
    // before the stores that use them. storeDelay goes to both the pending store and the history.
    explicit ShellFixture(QDBusConnection notificationBus = QDBusConnection(QString()),
                          std::chrono::milliseconds storeDelay = std::chrono::milliseconds(150))
        : defaults(folder.filePath(QStringLiteral("defaults.json"))),
          pendingStore(folder.filePath(QStringLiteral("pending_transfers.json")),
                       TransferPersistenceTimings{storeDelay, std::chrono::milliseconds(2000)}),
          history(folder.path(), storeDelay),
          notifications(std::move(notificationBus), defaults),
          keychain(std::make_unique<MemorySecretBackend>(std::make_shared<MemorySecretBackend::State>()), defaults)
    {
        // These pointers own nothing. They stay valid because the fixture cannot be copied or
        // moved, and they must not be used after it is gone.
        services.downloads = &downloads;
        services.uploads = &uploads;
        services.social = &social;
        services.externalStatuses = &statuses;
        services.mediaTools = &tools;
        services.controlServer = &control;
        services.urlIntake = &intake;
        services.signIn = &signIn;
        services.thumbnails = &thumbnails;
        services.releaseNotes = &releaseNotes;
        services.pendingTransfers = &pendingStore;
        services.history = &history;
        services.notifications = &notifications;
        services.keychain = &keychain;
        services.defaults = &defaults;
        // The one service shared by the whole process: what a test changes in it outlives the
        // fixture.
        services.crashReporter = &CrashReporter::shared();
        services.clearConflictSessionDefault = [this] { journal.add(QStringLiteral("conflicts.clearSessionDefault")); };
        services.flushPreferences = [this] { journal.add(QStringLiteral("preferences.flush")); };
    }

    QString path(const QString &name) const { return folder.filePath(name); }

    // Declared first and so destroyed last: the folder is removed only after the stores that write
    // into it are gone.
    QTemporaryDir folder;
    Journal journal;
    RecordingQueue downloads{journal, QStringLiteral("downloads")};
    RecordingQueue uploads{journal, QStringLiteral("uploads")};
    RecordingSocialQueue social{journal};
    RecordingStatuses statuses{journal};
    RecordingTools tools{journal};
    RecordingControl control{journal};
    RecordingIntake intake{journal};
    RecordingThumbnails thumbnails{journal};
    NullReleaseNotes releaseNotes;
    StaticSignInState signIn;
    UserDefaults defaults;
    TransferPersistenceStore pendingStore;
    HistoryStore history;
    NotificationManager notifications;
    KeychainStore keychain;
    ShellServices services;
};

inline PendingTransfer pendingRecord(const QString &name, PendingTransfer::PendingStatus status,
                                     PendingTransfer::TransferType type = PendingTransfer::TransferType::download,
                                     const QString &email = QStringLiteral("ana@example.com"))
{
    PendingTransfer record;
    // A fresh id for each call, so two records with the same name are not duplicates to
    // RecordingQueue.
    record.id = QUuid::createUuid();
    record.type = type;
    record.fileName = name;
    record.fileSize = 1000;
    // Only a path; no file is created there.
    record.localPath = QStringLiteral("/tmp/") + name;
    record.accountEmail = email;
    record.startedAt = QDateTime::currentDateTimeUtc();
    record.status = status;
    if (type == PendingTransfer::TransferType::download) {
        // Uploads keep the defaults of these two fields. A download named "a.pdf" gets the id
        // "id-a.pdf".
        record.driveFileID = QStringLiteral("id-") + name;
        record.driveMimeType = QStringLiteral("application/pdf");
    }
    return record;
}

}
