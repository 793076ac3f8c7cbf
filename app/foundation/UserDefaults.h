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
#include <map>
#include <mutex>
#include <optional>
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
// A file that is not a JSON object is copied aside as
// "<file>.corrupt-<UUID>" before anything replaces it (and, when no copy can be
// made, is not replaced at all). Found at start it reads as empty, so every
// setting has its default; found later, the values in memory stay. A value of
// an unexpected type reads as absent and stays in the file.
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

Q_SIGNALS:
    void changed(const QString &key);

private:
    enum class Watch { now, later };
    UserDefaults(QString filePath, Timings timings, Watch watch);

    // A change made here that the file does not hold yet. No value: removed.
    struct PendingChange {
        std::optional<Json> value;
        qint64 changedAtNs = 0; // wall clock, to compare with the file's modification time
    };

    void startWatching();
    void watchFileIfPresent();
    void fileMayHaveChanged();

    // Sets (or, with no value, removes) one key and schedules the write.
    void change(const QString &key, std::optional<Json> newValue);
    void scheduleWriteLocked(std::chrono::milliseconds delay);

    // The store's thread only (and the constructor, before it has work).
    // Reads the file and, when it differs from what was last read or written,
    // takes its values, with the pending changes laid over them. Returns the
    // keys whose values changed. Unreadable content is copied aside and leaves
    // the values in memory as they are.
    QStringList refreshFromDisk();
    // The same for content read from `source` (the file, or what a write of
    // ours replaced), where unreadable content is set aside from.
    QStringList takeIn(bool present, const QByteArray &bytes, qint64 modifiedNs, const QString &source);
    // Re-reads, then writes the values when changes are pending.
    void writePending(bool signalChanges);
    bool flush(bool signalChanges);
    static void flushEveryStoreAtExit();
    bool setAsideUnreadable(const QByteArray &bytes, const QString &source);
    void notify(const QStringList &keys);

    const QString m_filePath;
    const Timings m_timings;

    mutable std::mutex m_valuesMutex; // guards the three fields below; never held during file work
    Json m_values = Json::object();
    std::map<std::string, PendingChange> m_pending;
    bool m_writeQueued = false;

    // What the file held when last read or written; the store's thread only.
    bool m_diskRead = false;
    bool m_diskPresent = false;
    QByteArray m_diskBytes;
    Json m_diskValues = Json::object(); // the last object read or written
    bool m_diskReplaceable = true;      // false: unreadable content of which no copy exists
    QByteArray m_setAsideDigest;        // SHA-256 of the last content copied aside
    bool m_lastReadFailed = false;
    bool m_lastWriteFailed = false;

    std::atomic<int> m_writeCount{0};

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_reloadTimer = nullptr;

    // Last member: destroyed first, so that jobs still due run while the rest lives.
    SerialQueue m_queue;
};
