#include "foundation/AppStorage.h"

#include "foundation/SettingKeys.h"
#include "foundation/UserDefaults.h"

#include <QDateTime>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAppStorage, "com.brenvald.KoviRadurevava.defaults")

namespace {

// The stored value read as the setting's type, or an invalid variant.
QVariant storedAs(const UserDefaults &defaults, const QString &key, SettingKeys::Type type)
{
    using SettingKeys::Type;
    auto wrap = [](const auto &optional) { return optional ? QVariant::fromValue(*optional) : QVariant(); };
    switch (type) {
    case Type::boolean:
        return wrap(defaults.boolean(key));
    case Type::integer:
        return wrap(defaults.integer(key));
    case Type::real:
        return wrap(defaults.number(key));
    case Type::text:
        return wrap(defaults.string(key));
    case Type::data:
        return wrap(defaults.data(key));
    case Type::date:
        return wrap(defaults.date(key));
    }
    return {};
}

}

AppStorage::AppStorage(QObject *parent)
    : AppStorage(UserDefaults::shared(), parent)
{
}

AppStorage::AppStorage(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
{
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &changedKey) {
        if (changedKey == m_key)
            Q_EMIT valueChanged();
    });
}

void AppStorage::setKey(const QString &key)
{
    if (key == m_key)
        return;
    if (!key.isEmpty() && !SettingKeys::find(key))
        qCWarning(lcAppStorage) << "not a setting of the system:" << key;
    m_key = key;
    Q_EMIT keyChanged();
    Q_EMIT valueChanged();
}

QVariant AppStorage::value() const
{
    const SettingKeys::Setting *setting = SettingKeys::find(m_key);
    if (!setting)
        return {};
    const QVariant stored = storedAs(m_defaults, m_key, setting->type);
    return stored.isValid() ? stored : setting->defaultValue;
}

bool AppStorage::isStored() const
{
    const SettingKeys::Setting *setting = SettingKeys::find(m_key);
    return setting && storedAs(m_defaults, m_key, setting->type).isValid();
}

void AppStorage::setValue(const QVariant &value)
{
    using SettingKeys::Type;
    const SettingKeys::Setting *setting = SettingKeys::find(m_key);
    if (!setting)
        return;
    if (!value.isValid() || value.isNull()) {
        reset();
        return;
    }
    switch (setting->type) {
    case Type::boolean:
        m_defaults.setBool(m_key, value.toBool());
        break;
    case Type::integer:
        m_defaults.setInteger(m_key, value.toLongLong());
        break;
    case Type::real:
        m_defaults.setNumber(m_key, value.toDouble());
        break;
    case Type::text:
        m_defaults.setString(m_key, value.toString());
        break;
    case Type::data:
        m_defaults.setData(m_key, value.toByteArray());
        break;
    case Type::date:
        m_defaults.setDate(m_key, value.toDateTime());
        break;
    }
}

void AppStorage::reset()
{
    if (!m_key.isEmpty())
        m_defaults.remove(m_key);
}

#include "moc_AppStorage.cpp"
