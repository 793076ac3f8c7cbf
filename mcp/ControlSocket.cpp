/*
 * Opens a Unix stream socket and carries one JSON line each way over it. connect reports failures
 * as outcomes with descriptor -1, while exchange reports them as MCPToolError. exchange owns the
 * descriptor it is given and closes it on return or throw, so each connection serves one request.
 */
#include "ControlSocket.h"

#include "JsonText.h"
#include "MCPToolError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ControlSocket {

Connection connect(const std::string &path)
{
    if (path.size() > longestPath)
        return {Outcome::pathTooLong, -1};

    struct stat info {};
    // lstat does not follow links, so a symbolic link here is unreachable even when it leads to a
    // socket.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode))
        return {Outcome::unreachable, -1};
    if (info.st_uid != geteuid())
        return {Outcome::foreignOwner, -1};

    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return {Outcome::unreachable, -1};

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // This copy has no bound of its own and relies on the longestPath test above.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0) {
        // A full backlog answers EAGAIN at once instead of blocking: the
        // application is not taking requests, which is the same as not running.
        ::close(descriptor);
        return {Outcome::unreachable, -1};
    }
    // exchange needs a blocking socket: left non-blocking, its recv would fail at once when no
    // reply is waiting, and that would be reported as a time-out.
    const int flags = ::fcntl(descriptor, F_GETFL);
    ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);

    // The file's owner does not prove who is listening, so the kernel is asked for the peer's user
    // as well. If it cannot tell, the peer counts as foreign.
    ucred peer {};
    socklen_t peerSize = sizeof(peer);
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0
        || peer.uid != geteuid()) {
        ::close(descriptor);
        return {Outcome::foreignOwner, -1};
    }
    return {Outcome::connected, descriptor};
}

nlohmann::json exchange(int descriptor, const nlohmann::json &request, std::chrono::milliseconds receiveTimeout)
{
    struct Closer
    {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};

    using Clock = std::chrono::steady_clock;
    // One deadline covers sending and receiving; a zero or negative receiveTimeout becomes 1 ms.
    const auto deadline = Clock::now() + std::max(receiveTimeout, std::chrono::milliseconds(1));
    // What is left of the time, as a socket time-out; never zero, which would mean "wait forever".
    const auto setRemaining = [&](int option) {
        const auto left = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()),
                                   std::chrono::milliseconds(1));
        timeval timeout {};
        // 2500 ms becomes 2 s and 500000 µs.
        timeout.tv_sec = static_cast<time_t>(left.count() / 1000);
        timeout.tv_usec = static_cast<suseconds_t>((left.count() % 1000) * 1000);
        ::setsockopt(descriptor, SOL_SOCKET, option, &timeout, sizeof(timeout));
    };
    // A large request to a peer that never reads would otherwise block forever.
    setRemaining(SO_SNDTIMEO);

    const std::string line = JsonText::compact(request) + "\n";
    ssize_t sent = 0;
    do {
        sent = ::send(descriptor, line.data(), line.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A send cut short by its time-out returns a smaller count; the rest is not resent, since the
    // request is already incomplete.
    if (sent != static_cast<ssize_t>(line.size()))
        throw MCPToolError("Não deu para falar com o Kovi Radurevava.");

    std::string received;
    std::string buffer(readSize, '\0');
    for (;;) {
        // A reply that trickles in counts against the same time as one that never comes.
        if (Clock::now() >= deadline)
            throw MCPToolError("O Kovi Radurevava não respondeu a tempo.");
        setRemaining(SO_RCVTIMEO);
        const ssize_t got = ::recv(descriptor, buffer.data(), buffer.size(), 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw MCPToolError("O Kovi Radurevava não respondeu a tempo.");
        }
        // The peer closing also ends the reply, so a last line without a newline is still parsed;
        // an empty one fails below as invalid.
        if (got == 0)
            break;
        received.append(buffer.data(), static_cast<size_t>(got));
        // Tested after each append, so the text can pass largestReply by at most one buffer before
        // it is refused.
        if (received.size() > largestReply)
            throw MCPToolError("Resposta inválida do Kovi Radurevava.");
        if (received.back() == '\n')
            break;
    }

    const auto reply = JsonText::parse(received);
    if (reply.is_discarded() || !reply.is_object())
        throw MCPToolError("Resposta inválida do Kovi Radurevava.");
    return reply;
}

} // namespace ControlSocket
