#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

// The conventions of the records that the system keeps in its JSON files:
// dates are seconds (with fraction) since 2001-01-01 00:00:00 UTC, UUIDs are
// their 36-character text in upper case, an optional without a value is left
// out, an absent key or a null reads as no value, unknown keys are ignored, and a
// missing or mistyped required key is an error.
namespace RecordJson {

using Json = nlohmann::json;

// Thrown by the readers below; the message names the key.
struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a whole file's text. Nesting deeper than `maxDepth` makes the text
// unreadable like a syntax error does, because building such a value would use
// up the stack. The result is a discarded value (is_discarded()) in both cases.
Json parseBounded(const QByteArray &text, int maxDepth = 64);

inline constexpr qint64 referenceDateUnixSeconds = 978307200; // 2001-01-01T00:00:00Z

double secondsSinceReferenceDate(const QDateTime &date);
QDateTime dateFromReferenceSeconds(double seconds);

QString uuidText(const QUuid &uuid);           // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"
std::optional<QUuid> parseUuid(const QString &text);

std::string utf8(const QString &text);
QString fromUtf8(const std::string &text);

// Required values: throw DecodeError when absent, null or of the wrong type.
QString requiredString(const Json &object, const char *key);
double requiredDouble(const Json &object, const char *key);
qint64 requiredInt64(const Json &object, const char *key);
quint64 requiredUInt64(const Json &object, const char *key); // device and inode numbers use all 64 bits
bool requiredBool(const Json &object, const char *key);
QDateTime requiredDate(const Json &object, const char *key);
QUuid requiredUuid(const Json &object, const char *key);

// Optional values: absent or null give no value; a present value of the wrong
// type throws DecodeError, as the system's decoder does.
std::optional<QString> optionalString(const Json &object, const char *key);
std::optional<double> optionalDouble(const Json &object, const char *key);
std::optional<qint64> optionalInt64(const Json &object, const char *key);
std::optional<bool> optionalBool(const Json &object, const char *key);
std::optional<QDateTime> optionalDate(const Json &object, const char *key);

// Writers that leave an optional without a value out.
template <typename T>
void putOptional(Json &object, const char *key, const std::optional<T> &value);

void put(Json &object, const char *key, const QString &value);
void put(Json &object, const char *key, const QDateTime &date);
void put(Json &object, const char *key, const QUuid &uuid);

template <typename T>
void putOptional(Json &object, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, QDateTime> || std::is_same_v<T, QUuid>)
        put(object, key, *value);
    else
        object[key] = *value;
}

}
