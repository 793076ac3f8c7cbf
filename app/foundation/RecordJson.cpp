#include "foundation/RecordJson.h"

#include <algorithm>
#include <cmath>

namespace RecordJson {
namespace {

const Json *present(const Json &object, const char *key)
{
    if (!object.is_object())
        throw DecodeError(std::string("expected an object around key ") + key);
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

const Json &required(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    if (!value)
        throw DecodeError(std::string("missing key ") + key);
    return *value;
}

[[noreturn]] void wrongType(const char *key)
{
    throw DecodeError(std::string("wrong type for key ") + key);
}

QString stringOf(const Json &value, const char *key)
{
    if (!value.is_string())
        wrongType(key);
    return fromUtf8(value.get<std::string>());
}

double doubleOf(const Json &value, const char *key)
{
    if (!value.is_number())
        wrongType(key);
    return value.get<double>();
}

qint64 int64Of(const Json &value, const char *key)
{
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Integers written by other encoders may carry ".0"; a fraction is an error.
        const double number = value.get<double>();
        if (std::trunc(number) == number && std::fabs(number) < 9.2e18)
            return qint64(number);
    }
    wrongType(key);
}

bool boolOf(const Json &value, const char *key)
{
    if (!value.is_boolean())
        wrongType(key);
    return value.get<bool>();
}

}

Json parseBounded(const QByteArray &text, int maxDepth)
{
    bool tooDeep = false;
    Json parsed = Json::parse(
        text.constBegin(), text.constEnd(),
        [&](int depth, Json::parse_event_t, Json &) {
            if (depth <= maxDepth)
                return true;
            tooDeep = true;
            return false; // dropped while parsing: the deep value is never built
        },
        false);
    if (tooDeep)
        return Json(Json::value_t::discarded);
    return parsed;
}

double secondsSinceReferenceDate(const QDateTime &date)
{
    return double(date.toMSecsSinceEpoch() - referenceDateUnixSeconds * 1000) / 1000.0;
}

QDateTime dateFromReferenceSeconds(double seconds)
{
    // Pinned to what 64-bit milliseconds hold (about 292 million years either
    // way): rounding a larger number to an integer gives an unspecified result.
    constexpr double limitMs = 9.2e18;
    const double unixMs = std::clamp((seconds + double(referenceDateUnixSeconds)) * 1000.0, -limitMs, limitMs);
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(unixMs)), Qt::UTC);
}

QString uuidText(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString &text)
{
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

QString fromUtf8(const std::string &text)
{
    return QString::fromStdString(text);
}

QString requiredString(const Json &object, const char *key) { return stringOf(required(object, key), key); }
double requiredDouble(const Json &object, const char *key) { return doubleOf(required(object, key), key); }
qint64 requiredInt64(const Json &object, const char *key) { return int64Of(required(object, key), key); }
quint64 requiredUInt64(const Json &object, const char *key)
{
    const Json &value = required(object, key);
    if (!value.is_number_unsigned())
        wrongType(key);
    return value.get<quint64>();
}
bool requiredBool(const Json &object, const char *key) { return boolOf(required(object, key), key); }

QDateTime requiredDate(const Json &object, const char *key)
{
    return dateFromReferenceSeconds(requiredDouble(object, key));
}

QUuid requiredUuid(const Json &object, const char *key)
{
    const auto uuid = parseUuid(requiredString(object, key));
    if (!uuid)
        wrongType(key);
    return *uuid;
}

std::optional<QString> optionalString(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    return value ? std::optional(stringOf(*value, key)) : std::nullopt;
}

std::optional<double> optionalDouble(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    return value ? std::optional(doubleOf(*value, key)) : std::nullopt;
}

std::optional<qint64> optionalInt64(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    return value ? std::optional(int64Of(*value, key)) : std::nullopt;
}

std::optional<bool> optionalBool(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    return value ? std::optional(boolOf(*value, key)) : std::nullopt;
}

std::optional<QDateTime> optionalDate(const Json &object, const char *key)
{
    const auto seconds = optionalDouble(object, key);
    return seconds ? std::optional(dateFromReferenceSeconds(*seconds)) : std::nullopt;
}

void put(Json &object, const char *key, const QString &value) { object[key] = utf8(value); }
void put(Json &object, const char *key, const QDateTime &date) { object[key] = secondsSinceReferenceDate(date); }
void put(Json &object, const char *key, const QUuid &uuid) { object[key] = utf8(uuidText(uuid)); }

}
