#include "platform/http/HttpHeaders.h"

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}

void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    remove(name);
    m_fields.append({name, value});
}

void HttpHeaders::add(const QByteArray &name, const QByteArray &value)
{
    m_fields.append({name, value});
}

void HttpHeaders::remove(const QByteArray &name)
{
    m_fields.removeIf([&](const Field &field) { return sameName(field.first, name); });
}

bool HttpHeaders::contains(const QByteArray &name) const
{
    return value(name).has_value();
}

std::optional<QByteArray> HttpHeaders::value(const QByteArray &name) const
{
    for (const Field &field : m_fields) {
        if (sameName(field.first, name))
            return field.second;
    }
    return std::nullopt;
}

QByteArray HttpHeaders::valueOr(const QByteArray &name, const QByteArray &fallback) const
{
    return value(name).value_or(fallback);
}

bool HttpHeaders::isValidName(const QByteArray &name)
{
    if (name.isEmpty())
        return false;
    static const QByteArray separators("()<>@,;:\\\"/[]?={} \t");
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || separators.contains(c))
            return false;
    }
    return true;
}

bool HttpHeaders::isValidValue(const QByteArray &value)
{
    for (char c : value) {
        if (c == '\r' || c == '\n' || c == '\0')
            return false;
    }
    return true;
}

std::optional<HttpHeaders::Field> HttpHeaders::firstInvalidField() const
{
    for (const Field &field : m_fields) {
        if (!isValidName(field.first) || !isValidValue(field.second))
            return field;
    }
    return std::nullopt;
}
