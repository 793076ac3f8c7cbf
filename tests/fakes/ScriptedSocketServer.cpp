#include "fakes/ScriptedSocketServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fakes {

ScriptedSocketServer::ScriptedSocketServer(std::string reply, After after)
    : m_reply(std::move(reply))
    , m_after(after)
{
}

ScriptedSocketServer::~ScriptedSocketServer()
{
    stop();
}

bool ScriptedSocketServer::start()
{
    if (::pipe(m_wakePipe) != 0)
        return false;
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0)
        return false;
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void ScriptedSocketServer::stop()
{
    if (m_stopping.exchange(true))
        return;
    if (m_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(m_wakePipe[1], &byte, 1);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(m_mutex);
        connections.swap(m_connections);
    }
    for (auto &thread : connections)
        thread.join();
    for (int fd : {m_listener, m_wakePipe[0], m_wakePipe[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void ScriptedSocketServer::acceptLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents || m_stopping)
            return;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        ++m_accepted;
        std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, socket] { serve(socket); });
    }
}

void ScriptedSocketServer::serve(int socket)
{
    // Read the request head (up to the blank line) so that the client is not
    // answered before it finished sending.
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos && received.size() < 65536) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, 5000) <= 0 || fds[1].revents)
            break;
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t sent = 0;
    while (sent < m_reply.size()) {
        const ssize_t n = ::send(socket, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<std::size_t>(n);
    }
    if (m_after == After::holdOpen) {
        pollfd fds[2] = {{socket, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        // Until the client gives up or the server stops.
        while (::poll(fds, 2, -1) > 0 && !fds[1].revents) {
            if (::recv(socket, buffer, sizeof buffer, 0) <= 0)
                break;
        }
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

}
