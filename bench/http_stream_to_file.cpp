// Streaming a large body from a loopback server into a file with the HTTP layer.
//
//   bench_http_stream_to_file serve <bytes>      serves <bytes> at /bytes on a free
//                                                 loopback port, prints the URL, runs
//                                                 until stdin closes
//   bench_http_stream_to_file fetch <url> <file> [queued]
//                                                 one request streamed into <file>
//                                                 (queued: through a disk writer);
//                                                 prints bytes and seconds
//   bench_http_stream_to_file [benchmark flags]  in-process Google Benchmark case
//
// http_stream_to_file.py runs "fetch" and `curl -o` against the same "serve" and
// compares throughput and CPU time per GiB.
#include "LoopbackByteServer.h"

#include "platform/http/FileBodySink.h"
#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "platform/transferio/QueuedFileSink.h"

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

enum class Sink { direct, queued };

// Streams one response into `path`, written on the network thread (direct) or by
// a disk writer of its own (queued); returns the bytes written or -1.
long long fetchToFile(HttpSession &session, const std::string &url, const std::string &path, Sink kind = Sink::direct)
{
    std::shared_ptr<HttpBodySink> sink;
    if (kind == Sink::queued) {
        QueuedFileSink::Options options;
        options.truncate = true;
        auto queued = std::make_shared<QueuedFileSink>(options);
        if (queued->open(QString::fromStdString(path)) != 0)
            return -1;
        sink = queued;
    } else {
        auto direct = std::make_shared<FileBodySink>();
        if (direct->open(QString::fromStdString(path), 0, FileBodySink::Mode::truncate) != 0)
            return -1;
        sink = direct;
    }
    HttpRequest request;
    request.url = QUrl(QString::fromStdString(url));
    request.sink = sink;
    const HttpResult result = session.perform(request);
    if (!result.isSuccessStatus()) {
        std::cerr << "falhou: " << (result.error ? result.error->message.toStdString() : std::to_string(result.response.status)) << "\n";
        return -1;
    }
    return result.response.bodyBytes;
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
    LoopbackByteServer server(size);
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
        LoopbackByteServer server(std::atoll(argv[2]));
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
        const Sink kind = argc >= 5 && std::strcmp(argv[4], "queued") == 0 ? Sink::queued : Sink::direct;
        const long long bytes = fetchToFile(session, argv[2], argv[3], kind);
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
