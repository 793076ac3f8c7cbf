#pragma once

// A minimal HTTP/1.1 server for the benchmarks: every request gets a fixed
// pseudo-random content of `size` bytes, the whole of it (200) or the one byte
// range of its "Range" header (206 with "Content-Range"), with a "Content-Length",
// so the client side is what a measurement sees. Each connection may be capped to
// a number of bytes per second, as a server that throttles every connection does.
// One thread per connection; the content repeats with a period that no power of
// two divides, so parts that land in the wrong place change the digest.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

class LoopbackByteServer
{
public:
    static constexpr std::size_t kPeriod = (1 << 20) + 4099;

    LoopbackByteServer(long long size, long long bytesPerSecondPerConnection = 0)
        : m_size(size)
        , m_rate(bytesPerSecondPerConnection)
        , m_block(kPeriod)
    {
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        for (char &byte : m_block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            byte = static_cast<char>(state >> 56);
        }
    }
    ~LoopbackByteServer() { stop(); }

    long long size() const { return m_size; }

    // Copies bytes [offset, offset + length) of the content into `out`.
    void read(long long offset, char *out, std::size_t length) const
    {
        while (length > 0) {
            const std::size_t at = static_cast<std::size_t>(offset % static_cast<long long>(kPeriod));
            const std::size_t n = std::min(length, kPeriod - at);
            std::copy_n(m_block.data() + at, n, out);
            out += n;
            offset += static_cast<long long>(n);
            length -= n;
        }
    }

    // Listens on a free loopback port; returns it, or -1.
    int start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 64) != 0)
            return -1;
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_thread = std::thread([this] { acceptLoop(); });
        return ntohs(address.sin_port);
    }

    void stop()
    {
        if (m_stopping.exchange(true) || m_listener < 0)
            return;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_thread.joinable())
            m_thread.join();
        std::lock_guard lock(m_mutex);
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        for (auto &thread : m_connections)
            thread.join();
    }

private:
    void acceptLoop()
    {
        while (!m_stopping) {
            const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket < 0)
                return;
            std::lock_guard lock(m_mutex);
            m_sockets.push_back(socket);
            m_connections.emplace_back([this, socket] { serve(socket); });
        }
    }

    void serve(int socket)
    {
        std::string head;
        char buffer[4096];
        for (;;) {
            const std::size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            long long first = 0;
            long long last = m_size - 1;
            const bool ranged = parseRange(head.substr(0, end), first, last);
            head.erase(0, end + 4);
            std::string reply = ranged ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
            reply += "Content-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\nContent-Length: "
                + std::to_string(last - first + 1) + "\r\n";
            if (ranged)
                reply += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(m_size) + "\r\n";
            reply += "\r\n";
            if (!sendAll(socket, reply.data(), reply.size()) || !sendBody(socket, first, last + 1))
                break;
        }
        ::close(socket);
    }

    // "Range: bytes=a-b" (b clipped to the end); anything else serves the whole.
    bool parseRange(const std::string &head, long long &first, long long &last) const
    {
        std::size_t at = 0;
        while ((at = head.find("\r\n", at)) != std::string::npos) {
            at += 2;
            if (strncasecmp(head.c_str() + at, "range: bytes=", 13) != 0)
                continue;
            char *dash = nullptr;
            const long long a = std::strtoll(head.c_str() + at + 13, &dash, 10);
            if (!dash || *dash != '-')
                return false;
            const long long b = std::strtoll(dash + 1, nullptr, 10);
            if (a < 0 || a >= m_size || b < a)
                return false;
            first = a;
            last = std::min(b, m_size - 1);
            return true;
        }
        return false;
    }

    bool sendBody(int socket, long long from, long long to)
    {
        const auto started = std::chrono::steady_clock::now();
        const std::size_t piece = m_rate > 0 ? static_cast<std::size_t>(std::max(4096LL, m_rate / 100)) : 256 * 1024;
        long long position = from;
        while (position < to) {
            const std::size_t at = static_cast<std::size_t>(position % static_cast<long long>(kPeriod));
            const std::size_t n = static_cast<std::size_t>(std::min<long long>({static_cast<long long>(piece),
                                                                                static_cast<long long>(kPeriod - at), to - position}));
            if (m_rate > 0) {
                const auto due = started + std::chrono::microseconds((position - from) * 1000000 / m_rate);
                std::this_thread::sleep_until(due);
            }
            if (!sendAll(socket, m_block.data() + at, n))
                return false;
            position += static_cast<long long>(n);
        }
        return true;
    }

    static bool sendAll(int socket, const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    long long m_size;
    long long m_rate;
    std::vector<char> m_block;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_connections;
};
