#include "../http/HttpTestServer.h"
#include "DiskFaults.h"

#include "platform/transferio/QueuedFileSink.h"
#include "platform/transferio/VerifiedFileAssembly.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <deque>

using namespace httptest;
using namespace disktest;

namespace {

int openFileDescriptors()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
}

int threads()
{
    return static_cast<int>(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

}

// The whole byte path as the segmented engine uses it: parallel range requests
// stream through queued sinks into part files, the assembly joins and hashes the
// front as it grows, and the verified file is installed.
class RangesToVerifiedFileTest : public HttpFixture
{
protected:
    struct Part
    {
        std::int64_t start = 0;
        std::int64_t length = 0;
        QString staging;
        std::shared_ptr<QueuedFileSink> sink;
        std::optional<HttpResult> result;
        HttpSession::RequestId id = 0;
    };

    // Fetches `total` bytes of the pattern `seed` in `count` parts, `window` at a
    // time; returns the assembly's outcome (error set when a part failed) and
    // installs the file when it is verified.
    VerifiedFileAssembly::Outcome download(HttpSession &session, std::int64_t total, std::uint32_t seed, int count,
                                           int window, const QByteArray &expectedMd5)
    {
        QDir().mkpath(partsFolder());
        VerifiedFileAssembly::Options options;
        options.mergedPath = dir.filePath(QStringLiteral(".kovi-merge-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        options.totalBytes = total;
        options.expectedMd5 = expectedMd5;
        VerifiedFileAssembly assembly(options);
        EXPECT_EQ(assembly.open(), 0);

        std::mutex mutex;
        std::vector<Part> parts(static_cast<std::size_t>(count));
        std::deque<int> finished;
        const std::int64_t size = total / count;
        int next = 0;
        const auto startPart = [&](int index) {
            Part &part = parts[static_cast<std::size_t>(index)];
            part.start = index * size;
            part.length = index == count - 1 ? total - part.start : size;
            part.staging = partsFolder() + QStringLiteral("/.part-%1.%2.partial").arg(index).arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
            writeFile(part.staging, {});
            const auto id = assembly.sources().addGrowingFile(part.staging, {part.start, part.length});
            EXPECT_GE(id, 0);
            QueuedFileSink::Options sinkOptions;
            sinkOptions.truncate = true;
            sinkOptions.syncBeforeCompletion = true;
            sinkOptions.onWritten = assembly.sources().writtenReporter(id);
            part.sink = std::make_shared<QueuedFileSink>(sinkOptions);
            EXPECT_EQ(part.sink->open(part.staging), 0);
            HttpRequest request = get("/range?size=" + std::to_string(total) + "&seed=" + std::to_string(seed));
            request.expectedRange = ContentRange{part.start, part.start + part.length - 1, total};
            request.sink = part.sink;
            part.id = session.start(request, [&, index](HttpResult result) {
                std::lock_guard lock(mutex);
                parts[static_cast<std::size_t>(index)].result = std::move(result);
                finished.push_back(index);
            });
        };
        for (; next < std::min(window, count); ++next)
            startPart(next);
        for (int done = 0; done < count; ++done) {
            int index = -1;
            EXPECT_TRUE(kovi::test::waitUntil([&] {
                std::lock_guard lock(mutex);
                if (finished.empty())
                    return false;
                index = finished.front();
                finished.pop_front();
                return true;
            }, 30000));
            if (index < 0)
                break;
            Part &part = parts[static_cast<std::size_t>(index)];
            if (!part.result->ok()) {
                // The engine's failure path: the other parts end, the merged file goes.
                assembly.abandon();
                for (int other = 0; other < next; ++other)
                    session.cancel(parts[static_cast<std::size_t>(other)].id);
                kovi::test::waitUntil([&] {
                    std::lock_guard lock(mutex);
                    return std::all_of(parts.begin(), parts.begin() + next, [](const Part &p) { return p.result.has_value(); });
                }, 30000);
                return {ECONNABORTED, 0, {}, false};
            }
            EXPECT_EQ(part.sink->bytesStored(), part.length);
            EXPECT_EQ(part.sink->close(), 0);
            EXPECT_TRUE(QFile::rename(part.staging, partsFolder() + QStringLiteral("/part-%1").arg(index)));
            if (next < count)
                startPart(next++);
        }
        const VerifiedFileAssembly::Outcome outcome = assembly.finish({});
        if (outcome.error == 0 && outcome.md5Matches) {
            EXPECT_EQ(assembly.install(destination(), ExistingDestination::refuse), 0);
        }
        return outcome;
    }

    QString partsFolder() const { return dir.filePath(QStringLiteral(".kovi_parts/0123456789abcdef")); }
    QString destination() const { return dir.filePath(QStringLiteral("Filme.mkv")); }

    QTemporaryDir dir;
};

TEST_F(RangesToVerifiedFileTest, PartsStreamInParallelAndTheVerifiedFileIsInstalled)
{
    const std::int64_t total = 6 * 1024 * 1024 + 4321;
    const QByteArray content = QByteArray::fromStdString(fakes::patternBytes(total, 21)->readAll());
    const QByteArray md5 = QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex();
    HttpSessionConfig config;
    config.maxConnectionsPerHost = 4;
    HttpSession session(config);
    const VerifiedFileAssembly::Outcome outcome = download(session, total, 21, 7, 3, md5);
    ASSERT_EQ(outcome.error, 0);
    EXPECT_TRUE(outcome.md5Matches);
    EXPECT_EQ(outcome.size, total);
    EXPECT_TRUE(readFile(destination()) == content);
    // The parts stay for the engine to remove; no merged file is left.
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(QFileInfo::exists(partsFolder() + QStringLiteral("/part-%1").arg(i)));
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".kovi-merge-*")}, QDir::Hidden | QDir::Files).isEmpty());
}

// Sessions, sinks, followers and joins give back every thread and file descriptor
// they took, after a verified download and after one whose part failed.
TEST_F(RangesToVerifiedFileTest, NothingIsLeftOpenOrRunningAfterwards)
{
    const std::int64_t total = 3 * 1024 * 1024;
    const QByteArray md5 = QCryptographicHash::hash(QByteArray::fromStdString(fakes::patternBytes(total, 22)->readAll()),
                                                    QCryptographicHash::Md5).toHex();
    // The server has all of its threads once it answered a request, and closes its
    // side of that connection soon after the client did.
    const int fdsBefore = openFileDescriptors();
    {
        HttpSession warmUp;
        ASSERT_TRUE(warmUp.perform(get("/hello")).ok());
    }
    ASSERT_TRUE(kovi::test::waitUntil([&] { return openFileDescriptors() == fdsBefore; }, 10000));
    const int threadsBefore = threads();
    {
        HttpSession session;
        EXPECT_EQ(download(session, total, 22, 4, 2, md5).error, 0);
    }
    QFile::remove(destination());
    {
        server.setBodyFaults({.cutAfterBytes = 5000}, 1);
        HttpSession session;
        EXPECT_EQ(download(session, total, 22, 4, 2, md5).error, ECONNABORTED);
    }
    // The server's side of the connections closes on its own time.
    EXPECT_TRUE(kovi::test::waitUntil([&] { return openFileDescriptors() == fdsBefore; }, 10000))
        << openFileDescriptors() << " file descriptors, " << fdsBefore << " before";
    EXPECT_TRUE(kovi::test::waitUntil([&] { return threads() == threadsBefore; }, 10000))
        << threads() << " threads, " << threadsBefore << " before";
}
