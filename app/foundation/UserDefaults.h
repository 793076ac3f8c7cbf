#pragma once

#include "foundation/SerialQueue.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

class QFileSystemWatcher;
class QTimer;

// The stand-in for the platform's user defaults: one JSON object of `kovi.*`
// values in $XDG_CONFIG_HOME/com.brenvald.KoviRadurevavaV2.json, written
// atomically (mode 0600). kovi-mcp reads the same file, so plain values stay
// plain JSON: text, booleans and numbers at the top level.
//
// Two kinds of value have no JSON type of their own and are stored tagged, so
// that a reader can tell them from text:
//   a data value (bytes)  {"$data": "<base64>"}
//   a date                {"$date": <seconds since 2001-01-01 UTC>}
//
// Any thread may read or write, and no call blocks on the disk: a change is
// seen at once by every reader in the process, and the file is written behind,
// on the store's own thread, once per burst (`writeDelay` after the first
// change). Before each write the file is read again, so that what another
// process wrote meanwhile is kept: its keys are taken in, and on a key that both
// changed the later change wins (by the file's modification time). A file that
// another program puts in place while ours is being written is taken in the same
// way: the write exchanges the files and looks at the one it replaced. A failed
// write is tried again until it succeeds. flushSynchronously() writes before it
// returns; the application calls it at quit, and a store still alive when the
// process exits normally is flushed then too, as is one that is destroyed.
//
// `changed` is emitted on the object's thread, for changes made here and for
// changes that another process makes to the file (it is watched and read again
// on the store's thread; the store's own writes are never taken for outside
// changes, and a re-read never reverts a change that is not written yet).
//
// The file is opened without blocking and read only when it is a regular file
// of this user (the name may be a link the user made: the file is read, and
// written, where the link leads, and the link stays). What is not a regular file
// (a folder, a FIFO, a device) is neither read nor replaced: the values in memory
// stay, and changes wait until the name holds a file again or none. A missing
// file never removes a value: the next write writes every value the store holds.
//
// A file that is not a JSON object, or is larger than any preferences
// (`largestFile`), is copied aside as "<file>.corrupt-<UUID>" before anything
// replaces it (and, when no copy can be made, is not replaced at all). The
// members of a damaged object that still read on their own are taken in; what
// cannot be read is neither taken in nor taken for a removal. A file too large
// is not read at all. A value of an unexpected type reads as absent and stays in
// the file. A read or write that fails in any way, even by an exception, leaves
// the changes pending and is tried again.
struct UserDefaultsTimings {
    // How long the first change of a burst waits for the others before the
    // file is written, and how long a failed write waits before it is tried again.
    std::chrono::milliseconds writeDelay{100};
    std::chrono::milliseconds retryDelay{2000};
};

class UserDefaults : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::json;
    using Timings = UserDefaultsTimings;

    // Far more than the settings of any user; a larger file is not read.
    static constexpr qint64 largestFile = 4 * 1024 * 1024;

    static UserDefaults &shared();
    static QString defaultFilePath();

    // Reads the file at once, on the calling thread.
    explicit UserDefaults(QString filePath, QObject *parent = nullptr);
    UserDefaults(QString filePath, Timings timings, QObject *parent = nullptr);
    ~UserDefaults() override; // writes what is not written yet

    const QString &filePath() const { return m_filePath; }

    // The stored value, or null when the key is absent.
    Json value(const QString &key) const;
    bool contains(const QString &key) const;
    QStringList keys() const;

    // Typed reads: no value when the key is absent or holds another type.
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    // Whole numbers; a number with a fraction is cut toward zero and one beyond
    // the 64-bit range is pinned to its end.
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;

    void set(const QString &key, Json value);
    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInteger(const QString &key, qint64 value);
    void setNumber(const QString &key, double value);
    void setData(const QString &key, const QByteArray &value);
    void setDate(const QString &key, const QDateTime &value);
    void remove(const QString &key);

    // Writes every change not yet in the file, and waits for it. True when the
    // file holds them all; false when the write failed (it is tried again later)
    // or the file on disk may not be replaced (see above).
    bool flushSynchronously();

    // Reads the file again and waits for it; the keys whose values differ are
    // signalled. The watcher does this by itself; callers only need it to skip
    // the wait. It blocks on the disk: not for the main thread.
    void reload();

    // Successful writes of the file by this store.
    int writeCount() const { return m_writeCount.load(); }

    // The tagged forms above, for code that builds whole objects.
    static Json dataValue(const QByteArray &bytes);
    static Json dateValue(const QDateTime &date);

    // Tests make reads of the file fail here: the function is called with the
    // file's path before each read and may throw. Pass an empty one to reset.
    static void setReadInterceptorForTesting(std::function<void(const QString &)> interceptor);

Q_SIGNALS:
    void changed(const QString &key);

private:
    enum class Watch { now, later };
    UserDefaults(QString filePath, Timings timings, Watch watch);

    // The values as last read or written, shared with readers. Replaced whole
    // by the store's thread and never changed in place, so that a reader holds
    // the lock only to take the pointer.
    using Values = std::shared_ptr<const Json>;

    // A change made here that the file does not hold yet. No value: removed.
    struct PendingChange {
        std::optional<Json> value;
        qint64 changedAtNs = 0; // wall clock, to compare with the file's modification time
        quint64 sequence = 0;   // tells a change from a later one of the same key
    };

    // What one look at the file found.
    struct DiskContent {
        enum class Kind { missing, bytes, tooLarge, unusable };
        Kind kind = Kind::missing;
        QByteArray bytes;    // Kind::bytes
        qint64 size = 0;
        qint64 modifiedNs = 0;
        QString problem;     // Kind::unusable, for the log
        bool sameAs(const DiskContent &other) const;
    };

    void startWatching();
    void watchFileIfPresent();
    void fileMayHaveChanged();

    // Sets (or, with no value, removes) one key and schedules the write.
    void change(const QString &key, std::optional<Json> newValue);
    void scheduleWriteLocked(std::chrono::milliseconds delay);

    // The store's thread only (and the constructor, before it has work).
    // Reads the file at `target` (where the name leads) and, when it differs
    // from what was last read or written, takes its values, with the pending
    // changes laid over them. Returns the keys whose values changed; nothing
    // when the read failed.
    std::optional<QStringList> refreshFromDisk(const QString &target);
    DiskContent readDisk(const QString &path) const;
    // The same for content read from `source` (the file, or what a write of
    // ours replaced), where unreadable content is set aside from.
    QStringList takeIn(const DiskContent &content, const QString &source, const QString &target);
    // Publishes `theirs` as the stored values: the pending changes that the file
    // changed too and later are dropped; returns the keys readers now see differently.
    QStringList publish(Values theirs, const std::set<std::string> &theyChanged, qint64 modifiedNs);
    // Re-reads, then writes the values when changes are pending.
    void writePending(bool signalChanges);
    void writeRounds(QStringList &changedKeys);
    bool flush(bool signalChanges);
    static void flushEveryStoreAtExit();
    bool setAsideUnreadable(const DiskContent &content, const QString &source, const QString &target,
                            const QString &whatWasKept);
    void notify(const QStringList &keys);

    const QString m_filePath;
    const Timings m_timings;

    // Guards the fields below. Held only to look up one key, to compare one
    // value, or to swap a pointer: never while the whole object is copied or
    // compared, so a reader on the main thread never waits for the file's work.
    mutable std::mutex m_valuesMutex;
    Values m_stored;
    std::map<std::string, PendingChange> m_pending; // over m_stored
    quint64 m_nextSequence = 0;
    bool m_writeQueued = false;

    // What the file held when last looked at, and the values last read from it
    // or written to it (the base against which another writer's changes are
    // told from ours); the store's thread only.
    bool m_diskRead = false;
    DiskContent m_disk;
    Values m_diskValues;
    bool m_diskReplaceable = true; // false: content of which no copy exists, or no regular file
    QByteArray m_setAsideDigest;   // SHA-256 of the last content copied aside
    bool m_lastReadFailed = false;
    bool m_lastWriteFailed = false;

    std::atomic<int> m_writeCount{0};

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_reloadTimer = nullptr;

    // Last member: destroyed first, so that jobs still due run while the rest lives.
    SerialQueue m_queue;
};
