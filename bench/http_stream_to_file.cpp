// Streaming a large body from a loopback server into a file with the HTTP layer.
//
//   bench_http_stream_to_file serve <bytes>      serves <bytes> at /bytes on a free
//                                                 loopback port, prints the URL, runs
//                                                 until stdin closes
//   bench_http_stream_to_file fetch <url> <file> one request streamed into <file>;
//                                                 prints bytes and seconds
//   bench_http_stream_to_file [benchmark flags]  in-process Google Benchmark case
//
// http_stream_to_file.py runs "fetch" and `curl -o` against the same "serve" and
// compares throughput and CPU time per GiB.
#include "platform/http/FileBodySink.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A minimal HTTP/1.1 server: every request gets `size` bytes of a fixed pattern
// with a Content-Length, so the client side is what the measurement sees.
class ByteServer
{
public:
    explicit ByteServer(long long size) : m_size(size), m_block(1 << 20)
    {
        for (std::size_t i = 0; i < m_block.size(); ++i)
            m_block[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    ~ByteServer() { stop(); }

    int start()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 16) != 0)
            return -1;
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
        m_thread = std::thread([this] { acceptLoop(); });
        return ntohs(address.sin_port);
    }
    void stop()
    {
        if (m_stopping.exchange(true))
            return;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_thread.joinable())
            m_thread.join();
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
            m_connections.emplace_back([this, socket] { serve(socket); });
        }
    }
    void serve(int socket)
    {
        std::string head;
        char buffer[4096];
        for (;;) {
            head.clear();
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(socket, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(socket);
                    return;
                }
                head.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                + std::to_string(m_size) + "\r\n\r\n";
            if (!sendAll(socket, reply.data(), reply.size()))
                break;
            long long left = m_size;
            while (left > 0) {
                const std::size_t n = static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(m_block.size())));
                if (!sendAll(socket, m_block.data(), n))
                    break;
                left -= static_cast<long long>(n);
            }
            if (left > 0)
                break;
        }
        ::close(socket);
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
    std::vector<char> m_block;
    int m_listener = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

// Streams one response into `path`; returns the bytes written or -1.
long long fetchToFile(HttpSession &session, const std::string &url, const std::string &path)
{
    auto sink = std::make_shared<FileBodySink>();
    if (sink->open(QString::fromStdString(path), 0, FileBodySink::Mode::truncate) != 0)
        return -1;
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(url));
    request.sink = sink;
    const HttpResult result = session.perform(request);
    if (!result.isSuccessStatus()) {
        std::cerr << "falhou: " << (result.error ? result.error->message.toStdString() : std::to_string(result.response.status)) << "\n";
        return -1;
    }
    sink->close();
    return sink->bytesWritten();
}

HttpSessionConfig transferConfig()
{
    HttpSessionConfig config;
    config.name = QStringLiteral("bench-stream");
    config.maxConnectionsPerHost = 24;
    config.idleTimeout = std::chrono::seconds(300);
    return config;
}

void BM_StreamToFile(benchmark::State &state)
{
    const long long size = state.range(0);
    ByteServer server(size);
    const int port = server.start();
    UrlPolicy::setLoopbackHttpAllowed(true);
    HttpSession session(transferConfig());
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/bytes";
    char pathTemplate[] = "/tmp/kovi-bench-XXXXXX";
    const int fd = ::mkstemp(pathTemplate);
    ::close(fd);
    for (auto _ : state) {
        if (fetchToFile(session, url, pathTemplate) != size)
            state.SkipWithError("transfer failed");
    }
    ::unlink(pathTemplate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_StreamToFile)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) {
        ByteServer server(std::atoll(argv[2]));
        const int port = server.start();
        if (port <= 0)
            return 1;
        std::cout << "http://127.0.0.1:" << port << "/bytes" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
        }
        server.stop();
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "fetch") == 0) {
        UrlPolicy::setLoopbackHttpAllowed(true);
        HttpSession session(transferConfig());
        const auto started = std::chrono::steady_clock::now();
        const long long bytes = fetchToFile(session, argv[2], argv[3]);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (bytes < 0)
            return 1;
        std::cout << bytes << " " << seconds << std::endl;
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
