/*
 * Connects to a Unix stream socket on construction and gives tests blocking calls to send bytes,
 * end the sending side and read until the peer closes. The descriptor is the whole state: -1 means
 * no connection, so check connected() before using the other calls.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace kovi::test {

// A plain client of control.sock, able to do what kovi-mcp never does: send
// without a line feed, half-close, stay silent, send too much.
struct ControlSocketClient {
    int descriptor = -1;

    explicit ControlSocketClient(const QString &path)
    {
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = path.toUtf8();
        std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
        if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            ::close(descriptor);
            descriptor = -1;
        }
    }
    ~ControlSocketClient()
    {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    // A copy would close the same descriptor number twice, by then perhaps reused for another
    // file.
    ControlSocketClient(const ControlSocketClient &) = delete;
    ControlSocketClient &operator=(const ControlSocketClient &) = delete;

    bool connected() const { return descriptor >= 0; }
    bool send(const QByteArray &bytes) const
    {
        // MSG_NOSIGNAL turns a write to a closed peer into a false result instead of a SIGPIPE,
        // which would end the test process. A partial write returns false too.
        return ::send(descriptor, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL)
            == bytes.size();
    }
    void halfClose() const { ::shutdown(descriptor, SHUT_WR); }
    // Everything up to the server's close (or `timeoutMs` of silence).
    QByteArray receiveAll(int timeoutMs = 20000) const
    {
        QByteArray received;
        char buffer[4096];
        for (;;) {
            // The timeout starts anew for each chunk, so it bounds silence and not the total time.
            pollfd entry{descriptor, POLLIN, 0};
            if (::poll(&entry, 1, timeoutMs) <= 0)
                break;
            const ssize_t got = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            received.append(buffer, got);
        }
        return received;
    }
};

}
