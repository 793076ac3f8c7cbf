// A verified segmented download through the byte path, as the download engine
// runs it: one range probe, parts of about 64 MiB fetched 8 at a time through one
// HttpSession into part files (QueuedFileSink, each part synced when it ends), the
// MD5 follower and the progressive join following the front, and the verified
// file installed beside its parts.
//
//   bench_segmented_verified_download serve <bytes> [<bytes/s per connection>]
//       serves the content on a free loopback port; prints its URL and MD5, runs
//       until stdin closes
//   bench_segmented_verified_download fetch <url> <folder> <md5> [--segments N]
//       [--part-bytes N] [--no-part-sync] [--no-write-back]
//       downloads into <folder>/download.bin; prints a JSON line of timings
//
// segmented_verified_download.py runs "fetch" against `curl URL | md5sum` of the
// same "serve" and prints the ratio.
#include "LoopbackByteServer.h"

#include "platform/http/HttpSession.h"
#include "platform/http/UrlPolicy.h"
#include "platform/transferio/QueuedFileSink.h"
#include "platform/transferio/VerifiedFileAssembly.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string contentMd5(const LoopbackByteServer &server)
{
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    std::vector<char> buffer(8 << 20);
    for (long long at = 0; at < server.size(); at += static_cast<long long>(buffer.size())) {
        const std::size_t n = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(buffer.size()), server.size() - at));
        server.read(at, buffer.data(), n);
        EVP_DigestUpdate(context, buffer.data(), n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return QByteArray(reinterpret_cast<const char *>(digest), static_cast<int>(length)).toHex().toStdString();
}

int serve(long long size, long long rate)
{
    LoopbackByteServer server(size, rate);
    const int port = server.start();
    if (port <= 0)
        return 1;
    std::cout << "http://127.0.0.1:" << port << "/content" << std::endl;
    std::cout << contentMd5(server) << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server.stop();
    return 0;
}

struct Part
{
    long long start = 0;
    long long length = 0;
    QString staging;
    QString final;
    std::shared_ptr<QueuedFileSink> sink;
    std::optional<HttpResult> result;
};

int fetch(const std::string &url, const QString &folder, const QByteArray &md5, int segments, long long partBytes,
          bool syncParts, bool writeBack)
{
    UrlPolicy::setLoopbackHttpAllowed(true);
    HttpSessionConfig config;
    config.name = QStringLiteral("bench-segments");
    config.maxConnectionsPerHost = 24;
    config.idleTimeout = std::chrono::seconds(300);
    config.totalTimeout = std::chrono::hours(48);
    HttpSession session(config);
    const auto started = Clock::now();

    // The range probe: one byte tells the total.
    HttpRequest probe;
    probe.url = QUrl(QString::fromStdString(url));
    probe.headers.set("Range", "bytes=0-0");
    const HttpResult answer = session.perform(probe);
    const auto range = parseContentRange(answer.response.headers.valueOr("Content-Range"));
    if (!answer.ok() || answer.response.status != 206 || !range) {
        std::cerr << "a sondagem falhou\n";
        return 1;
    }
    const long long total = range->total;

    // As the engine cuts a file: about partBytes each, at least 2 parts.
    const long long count = std::clamp<long long>((total + partBytes - 1) / partBytes, 2, 4096);
    const long long size = total / count;
    const QString parts = folder + QStringLiteral("/.kovi_parts/0123456789abcdef");
    QDir().mkpath(parts);

    VerifiedFileAssembly::Options options;
    options.mergedPath = folder + QStringLiteral("/.kovi-merge-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    options.totalBytes = total;
    options.expectedMd5 = md5;
    VerifiedFileAssembly assembly(options);
    if (assembly.open() != 0)
        return 1;

    std::mutex mutex;
    std::condition_variable ended;
    std::deque<int> finished;
    std::vector<Part> list(static_cast<std::size_t>(count));
    int next = 0;
    const auto startPart = [&](int index) {
        Part &part = list[static_cast<std::size_t>(index)];
        part.start = index * size;
        part.length = index == count - 1 ? total - part.start : size;
        part.staging = parts + QStringLiteral("/.part-%1.%2.partial").arg(index).arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        part.final = parts + QStringLiteral("/part-%1").arg(index);
        QFile(part.staging).open(QIODevice::WriteOnly);
        const auto id = assembly.sources().addGrowingFile(part.staging, {part.start, part.length});
        QueuedFileSink::Options sinkOptions;
        sinkOptions.truncate = true;
        sinkOptions.syncBeforeCompletion = syncParts;
        if (!writeBack)
            sinkOptions.startWriteBackEvery = 0;
        sinkOptions.onWritten = assembly.sources().writtenReporter(id);
        part.sink = std::make_shared<QueuedFileSink>(sinkOptions);
        part.sink->open(part.staging);
        HttpRequest request;
        request.url = QUrl(QString::fromStdString(url));
        request.expectedRange = ContentRange{part.start, part.start + part.length - 1, total};
        request.sink = part.sink;
        session.start(request, [&, index](HttpResult result) {
            std::lock_guard lock(mutex);
            list[static_cast<std::size_t>(index)].result = std::move(result);
            finished.push_back(index);
            ended.notify_one();
        });
    };
    for (; next < std::min<long long>(segments, count); ++next)
        startPart(next);
    int pauses = 0;
    double storeWait = 0;
    for (long long done = 0; done < count; ++done) {
        int index;
        {
            std::unique_lock lock(mutex);
            ended.wait(lock, [&] { return !finished.empty(); });
            index = finished.front();
            finished.pop_front();
        }
        Part &part = list[static_cast<std::size_t>(index)];
        if (!part.result->ok()) {
            std::cerr << "parte " << index << ": " << part.result->error->message.toStdString() << "\n";
            return 1;
        }
        pauses += part.result->response.metrics.pauses;
        storeWait += std::chrono::duration<double>(part.result->response.metrics.waitForStore).count();
        if (std::getenv("KOVI_BENCH_VERBOSE"))
            std::fprintf(stderr, "parte %d: fim %.3f s, espera pelo disco %.3f s, pausas %d\n", index, secondsSince(started),
                         std::chrono::duration<double>(part.result->response.metrics.waitForStore).count(),
                         part.result->response.metrics.pauses);
        part.sink->close();
        QFile::rename(part.staging, part.final);
        if (next < count)
            startPart(next++);
    }
    const double downloaded = secondsSince(started);
    const long long joinedAtDownload = assembly.joinedBytes();
    const long long hashedAtDownload = assembly.hashedBytes();
    // When the join and the digest each reached the end (the outcome waits for both
    // and for the final sync of the merged file).
    double joinedAt = 0;
    double hashedAt = 0;
    std::jthread watcher([&](std::stop_token stop) {
        while (!stop.stop_requested() && (!joinedAt || !hashedAt)) {
            if (!joinedAt && assembly.joinedBytes() == total)
                joinedAt = secondsSince(started);
            if (!hashedAt && assembly.hashedBytes() == total)
                hashedAt = secondsSince(started);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
    watcher.request_stop();
    watcher.join();
    const double verifiedAt = secondsSince(started);
    joinedAt = joinedAt ? joinedAt : verifiedAt;
    hashedAt = hashedAt ? hashedAt : verifiedAt;
    const double verified = verifiedAt;
    if (outcome.error || !outcome.md5Matches) {
        std::cerr << "falhou: " << std::strerror(outcome.error) << " md5 " << outcome.md5Hex.toStdString() << "\n";
        return 1;
    }
    const QString destination = folder + QStringLiteral("/download.bin");
    if (const int error = assembly.install(destination, ExistingDestination::refuse)) {
        std::cerr << "instalar: " << std::strerror(error) << "\n";
        return 1;
    }
    const double installed = secondsSince(started);
    std::printf("{\"bytes\": %lld, \"parts\": %lld, \"downloaded\": %.3f, \"verified\": %.3f, \"installed\": %.3f, "
                "\"md5\": \"%s\", \"pauses\": %d, \"store_wait\": %.3f, \"joined_at_download\": %lld, "
                "\"hashed_at_download\": %lld, \"joined_at\": %.3f, \"hashed_at\": %.3f}\n",
                total, count, downloaded, verified, installed, outcome.md5Hex.constData(), pauses, storeWait,
                joinedAtDownload, hashedAtDownload, joinedAt, hashedAt);
    return 0;
}

}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "serve") == 0)
        return serve(std::atoll(argv[2]), argc >= 4 ? std::atoll(argv[3]) : 0);
    if (argc >= 5 && std::strcmp(argv[1], "fetch") == 0) {
        int segments = 8;
        long long partBytes = 64LL << 20;
        bool syncParts = true;
        bool writeBack = true;
        for (int i = 5; i < argc; ++i) {
            if (std::strcmp(argv[i], "--segments") == 0 && i + 1 < argc)
                segments = std::atoi(argv[++i]);
            else if (std::strcmp(argv[i], "--part-bytes") == 0 && i + 1 < argc)
                partBytes = std::atoll(argv[++i]);
            else if (std::strcmp(argv[i], "--no-part-sync") == 0)
                syncParts = false;
            else if (std::strcmp(argv[i], "--no-write-back") == 0)
                writeBack = false;
        }
        return fetch(argv[2], QString::fromLocal8Bit(argv[3]), QByteArray(argv[4]), segments, partBytes, syncParts, writeBack);
    }
    std::cerr << "uso: " << argv[0] << " serve <bytes> [<bytes/s por conexão>] | fetch <url> <pasta> <md5> [--segments N] [--part-bytes N] [--no-part-sync] [--no-write-back]\n";
    return 2;
}
