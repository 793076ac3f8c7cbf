#include "control/ControlWire.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace ControlWire {
namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits until the descriptor is ready for `events`; false on time-out, error or hang-up without data.
bool waitReady(int descriptor, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{descriptor, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // A hang-up still lets the bytes already sent be read (and read() then ends them).
        return (entry.revents & (events | POLLHUP)) != 0 && (entry.revents & POLLNVAL) == 0;
    }
}

}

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
    return QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray readRequest(int descriptor, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    QByteArray received;
    char buffer[readSize];
    while (received.size() <= requestLimit) {
        if (!waitReady(descriptor, POLLIN, deadline))
            break;
        const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (got <= 0)
            break;
        received.append(buffer, got);
        // The request is one line: the first line feed ends it, wherever it falls in a read.
        if (std::memchr(buffer, '\n', static_cast<size_t>(got)))
            break;
    }
    return received;
}

bool writeAll(int descriptor, const QByteArray &bytes, std::chrono::milliseconds limit)
{
    const Clock::time_point deadline = Clock::now() + limit;
    qsizetype sent = 0;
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
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitReady(descriptor, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

}
