#include "platform/UserDefaults.h"

#include "foundation/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

UserDefaults &UserDefaults::shared()
{
    static UserDefaults *instance = new UserDefaults(defaultFilePath());
    return *instance;
}

QString UserDefaults::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/com.brenvald.KoviRadurevavaV2.json");
}

UserDefaults::UserDefaults(QString filePath, QObject *parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
{
    load();
}

UserDefaults::Json UserDefaults::value(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_values.find(key.toStdString());
    return it == m_values.end() ? Json() : *it;
}

bool UserDefaults::contains(const QString &key) const
{
    return !value(key).is_null();
}

std::optional<QString> UserDefaults::string(const QString &key) const
{
    const Json stored = value(key);
    return stored.is_string() ? std::optional(QString::fromStdString(stored.get<std::string>())) : std::nullopt;
}

std::optional<bool> UserDefaults::boolean(const QString &key) const
{
    const Json stored = value(key);
    return stored.is_boolean() ? std::optional(stored.get<bool>()) : std::nullopt;
}

std::optional<qint64> UserDefaults::integer(const QString &key) const
{
    const Json stored = value(key);
    if (stored.is_number_integer())
        return stored.get<qint64>();
    return std::nullopt;
}

std::optional<double> UserDefaults::number(const QString &key) const
{
    const Json stored = value(key);
    return stored.is_number() ? std::optional(stored.get<double>()) : std::nullopt;
}

void UserDefaults::set(const QString &key, Json newValue)
{
    Json snapshot;
    {
        std::lock_guard lock(m_mutex);
        m_values[key.toStdString()] = std::move(newValue);
        snapshot = m_values;
    }
    save(snapshot);
    notify(key);
}

void UserDefaults::remove(const QString &key)
{
    Json snapshot;
    {
        std::lock_guard lock(m_mutex);
        if (m_values.erase(key.toStdString()) == 0)
            return;
        snapshot = m_values;
    }
    save(snapshot);
    notify(key);
}

void UserDefaults::reload()
{
    load();
}

void UserDefaults::load()
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    Json parsed = Json::parse(file.readAll().toStdString(), nullptr, false);
    if (!parsed.is_object())
        return;
    std::lock_guard lock(m_mutex);
    m_values = std::move(parsed);
}

void UserDefaults::save(const Json &snapshot)
{
    QDir().mkpath(QFileInfo(m_filePath).absolutePath());
    AtomicFile::write(m_filePath, QByteArray::fromStdString(snapshot.dump(2)));
}

void UserDefaults::notify(const QString &key)
{
    if (QThread::currentThread() == thread())
        Q_EMIT changed(key);
    else
        QMetaObject::invokeMethod(this, [this, key] { Q_EMIT changed(key); }, Qt::QueuedConnection);
}
