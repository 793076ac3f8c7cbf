/*
 * Turns the bytes of one connection into a JSON request and a JSON reply back into bytes.
 * readArrived gathers input until it returns true, requestLine cuts it at the line feed and
 * parseRequest reads the object; success or failure then builds the reply, encodeReply frames it
 * and sendArrived writes it. Nothing is kept here between calls: the caller holds the buffer and
 * the sent count and passes the same ones again.
 */
#include "control/ControlWire.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>

namespace ControlWire {

QByteArray requestLine(const QByteArray &received)
{
    const qsizetype end = received.indexOf('\n');
    return end < 0 ? received : received.left(end);
}

std::optional<QJsonObject> parseRequest(const QByteArray &line)
{
    // Qt's reader lets raw control characters and broken UTF-8 through inside
    // strings; the strict reader decides what is JSON at all.
    if (!nlohmann::json::accept(line.constData(), line.constData() + line.size()))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Qt can still refuse what the strict reader accepted, such as very deep nesting, so its own
    // error is checked too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QJsonObject success(const QJsonObject &result)
{
    return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("result"), result}};
}

QJsonObject failure(const QString &message)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}};
}

QByteArray encodeReply(const QJsonObject &reply)
{
    // JSON escapes line feeds inside strings and compact output adds none, so the one appended
    // here is the only one in the reply.
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

bool readArrived(int descriptor, QByteArray &received)
{
    char buffer[readSize];
    for (;;) {
        // A buffer of exactly 999,999 bytes is still read into once more, so it can end at up to
        // 1,004,095.
        if (received.size() > requestLimit)
            return true;
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return false;
        // Zero is the end of the stream. Other errors end the request as well, and the bytes
        // already in `received` stay there for parsing.
        if (got <= 0)
            return true;
        received.append(buffer, got);
        // The request is one line: the first line feed ends it, wherever it falls in a read.
        if (std::memchr(buffer, '\n', static_cast<size_t>(got)))
            return true;
    }
}

Sending sendArrived(int descriptor, const QByteArray &bytes, qsizetype &sent)
{
    // With 10 bytes of which 4 went, `sent` is 4 and the next call goes on from the fifth; empty
    // `bytes` are done at once.
    while (sent < bytes.size()) {
        const ssize_t wrote =
            ::send(descriptor, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent),
                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Sending::waiting;
        return Sending::failed;
    }
    return Sending::done;
}

}
