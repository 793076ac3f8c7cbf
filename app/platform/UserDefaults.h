#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

class QFileSystemWatcher;
class QTimer;

// The stand-in for the platform's user defaults: one JSON object of `kovi.*`
// values in $XDG_CONFIG_HOME/com.brenvald.KoviRadurevavaV2.json, written
// atomically (mode 0600) at each change. kovi-mcp reads the same file, so plain
// values stay plain JSON: text, booleans and numbers at the top level.
//
// Two kinds of value have no JSON type of their own and are stored tagged, so
// that a reader can tell them from text:
//   a data value (bytes)  {"$data": "<base64>"}
//   a date                {"$date": <seconds since 2001-01-01 UTC>}
//
// Any thread may read or write. `changed` is emitted on the object's thread,
// for changes made here and for changes that another process makes to the
// file (it is watched and read again).
//
// A file that is not a JSON object is copied aside as
// "<file>.corrupt-<UUID>" before anything replaces it (and, when no copy can be
// made, is not replaced at all). Found at start it reads as empty, so every
// setting has its default; found later, the values in memory stay. A value of
// an unexpected type reads as absent and stays in the file.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::json;

    static UserDefaults &shared();
    static QString defaultFilePath();

    explicit UserDefaults(QString filePath, QObject *parent = nullptr);
    ~UserDefaults() override;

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

    // Reads the file again now and signals the keys whose values differ. The
    // watcher does this by itself; callers only need it to skip the wait.
    void reload();

    // The tagged forms above, for code that builds whole objects.
    static Json dataValue(const QByteArray &bytes);
    static Json dateValue(const QDateTime &date);

Q_SIGNALS:
    void changed(const QString &key);

private:
    enum class Watch { now, later };
    UserDefaults(QString filePath, Watch watch);

    void startWatching();
    void watchFileIfPresent();
    void fileMayHaveChanged();

    // Sets (or, with no value, removes) one key and writes the file.
    void change(const QString &key, std::optional<Json> newValue);

    // With m_fileMutex held: reads the file and, when it holds an object that
    // differs from the last one seen, takes its values. Returns the keys whose
    // values changed. Unreadable content is copied aside and leaves the values
    // in memory as they are.
    QStringList refreshFromDiskLocked();
    bool setAsideUnreadable(const QByteArray &bytes);
    void writeLocked(const Json &snapshot);
    void notify(const QStringList &keys);

    QString m_filePath;
    mutable std::mutex m_valuesMutex;
    Json m_values = Json::object();

    // Held while the file is read or written (and taken before m_valuesMutex),
    // so that a re-read never sees a file older than the values in memory.
    std::mutex m_fileMutex;
    bool m_diskRead = false;        // the fields below describe the last read or write
    bool m_diskPresent = false;
    QByteArray m_diskBytes;
    bool m_diskReplaceable = true;  // false: unreadable content of which no copy exists
    QByteArray m_setAsideDigest;    // SHA-256 of the last content copied aside
    bool m_lastReadFailed = false;
    bool m_lastWriteFailed = false;

    QFileSystemWatcher *m_watcher = nullptr;
    QTimer *m_reloadTimer = nullptr;
};
