#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <mutex>
#include <optional>

// The stand-in for the platform's user defaults: one JSON object of `kovi.*`
// values in $XDG_CONFIG_HOME/com.brenvald.KoviRadurevavaV2.json, written
// atomically (mode 0600) at each change. kovi-mcp reads the same file.
// Any thread may read or write; `changed` is emitted on the object's thread.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    using Json = nlohmann::json;

    static UserDefaults &shared();
    static QString defaultFilePath();

    explicit UserDefaults(QString filePath, QObject *parent = nullptr);

    const QString &filePath() const { return m_filePath; }

    // The stored value, or null when the key is absent.
    Json value(const QString &key) const;
    bool contains(const QString &key) const;

    // Typed reads: no value when the key is absent or holds another type.
    std::optional<QString> string(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;

    void set(const QString &key, Json value);
    void remove(const QString &key);

    // Reads the file again (after another process changed it).
    void reload();

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    void save(const Json &snapshot);
    void notify(const QString &key);

    QString m_filePath;
    mutable std::mutex m_mutex;
    Json m_values = Json::object();
};
