#include "foundation/Preferences.h"

#include "foundation/SettingKeys.h"

#include "common/ControlSwitch.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcPreferences, "com.brenvald.KoviRadurevava.defaults")

namespace Preferences {
namespace {

const SettingKeys::Setting *settingOf(const QString &key, SettingKeys::Type type)
{
    const SettingKeys::Setting *setting = SettingKeys::find(key);
    if (!setting || setting->type != type) {
        qCWarning(lcPreferences) << "not a setting of this type:" << key;
        return nullptr;
    }
    return setting;
}

qint64 integerFrom(const QString &key, const UserDefaults &defaults, bool pinToMaximum)
{
    const SettingKeys::Setting *setting = settingOf(key, SettingKeys::Type::integer);
    if (!setting)
        return defaults.integer(key).value_or(0);
    const qint64 byDefault = setting->defaultValue.toLongLong();
    const std::optional<qint64> stored = defaults.integer(key);
    if (!stored || (setting->minimum && double(*stored) < *setting->minimum))
        return byDefault;
    if (pinToMaximum && setting->maximum && double(*stored) > *setting->maximum)
        return qint64(*setting->maximum);
    return *stored;
}

}

bool boolean(const QString &key, const UserDefaults &defaults)
{
    const SettingKeys::Setting *setting = settingOf(key, SettingKeys::Type::boolean);
    const bool byDefault = setting ? setting->defaultValue.toBool() : false;
    return defaults.boolean(key).value_or(byDefault);
}

qint64 integer(const QString &key, const UserDefaults &defaults)
{
    return integerFrom(key, defaults, true);
}

qint64 integerWithoutUpperBound(const QString &key, const UserDefaults &defaults)
{
    return integerFrom(key, defaults, false);
}

double real(const QString &key, const UserDefaults &defaults)
{
    const SettingKeys::Setting *setting = settingOf(key, SettingKeys::Type::real);
    if (!setting)
        return defaults.number(key).value_or(0.0);
    const std::optional<double> stored = defaults.number(key);
    if (!stored)
        return setting->defaultValue.toDouble();
    double value = *stored;
    if (setting->minimum)
        value = std::max(value, *setting->minimum);
    if (setting->maximum)
        value = std::min(value, *setting->maximum);
    return value;
}

QString text(const QString &key, const UserDefaults &defaults)
{
    const SettingKeys::Setting *setting = settingOf(key, SettingKeys::Type::text);
    const QString byDefault = setting ? setting->defaultValue.toString() : QString();
    const std::optional<QString> stored = defaults.string(key);
    if (!stored)
        return byDefault;
    if (setting && !setting->allowedValues.isEmpty() && !setting->allowedValues.contains(*stored))
        return byDefault;
    return *stored;
}

bool claudeControlEnabled(const UserDefaults &defaults)
{
    return ControlSwitch::reading(defaults.value(SettingKeys::claudeControlEnabled)).value_or(false);
}

}
