#pragma once

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

// An ordered list of HTTP header fields. Names compare case-insensitively; values are
// bytes as sent on the wire. Used for requests and responses alike.
class HttpHeaders
{
public:
    using Field = std::pair<QByteArray, QByteArray>;

    // Replaces every field of that name by one field.
    void set(const QByteArray &name, const QByteArray &value);
    // Adds a field, keeping fields of the same name.
    void add(const QByteArray &name, const QByteArray &value);
    void remove(const QByteArray &name);

    bool contains(const QByteArray &name) const;
    // The first value of that name, or nothing.
    std::optional<QByteArray> value(const QByteArray &name) const;
    QByteArray valueOr(const QByteArray &name, const QByteArray &fallback = {}) const;

    const QList<Field> &fields() const { return m_fields; }
    bool isEmpty() const { return m_fields.isEmpty(); }
    void clear() { m_fields.clear(); }

    // A name is a token of visible characters without separators; a value holds no
    // CR, LF or NUL. Anything else could inject fields or split the request.
    static bool isValidName(const QByteArray &name);
    static bool isValidValue(const QByteArray &value);
    // The first field that would be unsafe to send, or nothing.
    std::optional<Field> firstInvalidField() const;

private:
    QList<Field> m_fields;
};
