/*
 * Runs downloadSegmented end to end against in-process fake servers, then checks the requests that
 * were logged, the files on disk, the phases reported and the download permits in use. A typical
 * case scripts the server with stalls, status codes or a content change, starts a download either
 * through run or as a detached coroutine with a stop token, waits for an observable state and then
 * asserts. Resume tests depend on two runs using the same destination path, because the working
 * folder's name is derived from it. The loopback policy switch, the installed sleeper and the
 * global download semaphore outlive a single download, so each test has to leave them as it found
 * them.
 */
#include "downloads/engine/DirectRangeStreamSession.h"
#include "downloads/engine/DownloadErrors.h"
#include "downloads/engine/DownloadSessions.h"
#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SegmentedDownloadEngine.h"
#include "downloads/engine/SegmentedRadurevaVaror.h"
#include "downloads/engine/TransferPresets.h"
#include "fakes/FakeByteHost.h"
#include "fakes/FakeDrive.h"
#include "foundation/concurrency/Sleeper.h"
#include "platform/http/UrlPolicy.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"
#include "support/ManualSleeper.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

using kovi::test::awaitTask;
using kovi::test::readFile;

namespace {

HttpSessionConfig engineSessionConfig(const char *name)
{
    // Starts from the download configuration and turns off waiting for connectivity, so a request
    // to the local server is not held back by the state of the machine's network.
    HttpSessionConfig config = downloadSessionConfiguration(QString::fromLatin1(name));
    config.waitsForConnectivity = false;
    return config;
}

// The ranges of one file as the fake logged them, by their first byte.
std::vector<std::string> rangeHeaders(const fakes::FakeHttpServer &server)
{
    // Holds the Range value of every logged request, in log order and whatever its path. A
    // server.requests().size() taken earlier therefore works as an offset into this list, which is
    // how a test isolates the requests of a second run.
    std::vector<std::string> ranges;
    for (const fakes::RecordedRequest &request : server.requests())
        ranges.push_back(request.header("Range"));
    return ranges;
}

} // namespace

// A segmented download against a loopback byte host: real libcurl, real files.
class SegmentedEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake server's base URL is plain HTTP on loopback, so the policy has to admit it
        // before a request is made. TearDown turns it off again only once the server has stopped.
        UrlPolicy::setLoopbackHttpAllowed(true);
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        UrlPolicy::setLoopbackHttpAllowed(false);
    }

    // Builds a request for one destination name, with a window of four and no rangeInfo, so the
    // engine probes the server unless the test fills that in. The md5 argument has three states:
    // the default empty string means the content's real digest, nullopt means no digest at all,
    // and any other text is used as it stands. The request points at this fixture's sessions and
    // its callbacks capture this, so it must not be used after the fixture is gone.
    SegmentedDownloadRequest requestFor(const QString &name, std::optional<std::string> md5 = std::string())
    {
        SegmentedDownloadRequest request;
        request.file.id = QStringLiteral("arquivo-grande");
        request.file.name = name;
        if (md5)
            request.file.md5Checksum = QString::fromStdString(md5->empty() ? content->md5Hex() : *md5);
        request.request.url = QUrl(QString::fromStdString(server.baseUrl() + "/arquivo.bin"));
        request.destination = dir.filePath(name);
        request.totalBytes = content->size();
        request.maxConcurrentSegments = 4;
        request.rangeSession = &ranges;
        request.probeSession = &probes;
        // The callbacks take the mutex because a test may poll the same fields while the download
        // is still running.
        request.onPhase = [this](const QString &phase) {
            std::lock_guard lock(mutex);
            phases.push_back(phase);
        };
        request.onProgress = [this](qint64 done, qint64) {
            std::lock_guard lock(mutex);
            lastProgress = done;
            // Keeps the highest value reported, so a poll for "at least this many bytes" stays
            // satisfied even if a later report is lower.
            progressSeen = std::max(progressSeen, done);
        };
        return request;
    }
    // Drives the download to its end with a limit of 60 seconds. The outer optional is separate
    // from the download's own result, so tests assert has_value() before they look at ok() or the
    // error.
    std::optional<DownloadResult<QString>> run(SegmentedDownloadRequest request, std::stop_token stop = {})
    {
        return awaitTask(downloadSegmented(std::move(request), stop), 60000);
    }
    QString workingFolder(const QString &name) const
    {
        // The folder name comes from the full destination path, not from the file's id. Two runs
        // with the same name in the same dir share a folder and can resume, while different names
        // never see each other's parts.
        return dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(dir.filePath(name)));
    }
    QByteArray expected() const { return QByteArray::fromStdString(content->readAll()); }

    fakes::FakeHttpServer server;
    // Two parts of 1.5 MiB and a bit.
    std::shared_ptr<const fakes::ByteSource> content = fakes::patternBytes(3 * 1024 * 1024 + 7, 41);
    // Declared after server and content because it is built from both. Members are destroyed in
    // reverse order, so the host goes before the server it refers to.
    fakes::FakeByteHost host{server, content};
    QTemporaryDir dir;
    DirectRangeStreamSession ranges{engineSessionConfig("segment-ranges-test")};
    SharedDownloadSession probes{engineSessionConfig("segment-probe-test")};
    // Completes each wait at once and records it, so tests can assert the retry schedule without
    // spending the time. It is declared before scopedSleeper, which refers to it and must be
    // destroyed first.
    kovi::test::ManualSleeper sleeper{kovi::test::ManualSleeper::Mode::completeAtOnce};
    Async::ScopedSleeper scopedSleeper{sleeper};
    std::mutex mutex;
    std::vector<QString> phases;
    qint64 lastProgress = 0;
    qint64 progressSeen = 0;
};

TEST_F(SegmentedEngineTest, FetchesAllPartsVerifiesAndInstallsThenLeavesNoWorkingFiles)
{
    const auto result = run(requestFor(QStringLiteral("video.bin")));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok()) << result->error->description.toStdString();
    EXPECT_EQ(*result->value, dir.filePath(QStringLiteral("video.bin")));
    EXPECT_TRUE(readFile(*result->value) == expected());
    EXPECT_EQ(lastProgress, content->size());
    // A fresh download reports only the joining phase. The resuming phase appears when saved parts
    // are found, as the resume tests expect.
    EXPECT_TRUE(phases == std::vector<QString>{QStringLiteral("Juntando arquivo")});
    EXPECT_FALSE(QFileInfo::exists(workingFolder(QStringLiteral("video.bin"))));
    // One probe, then one conditional range per part.
    const auto requests = server.requests();
    // The content is 3 * 1,048,576 + 7 = 3,145,735 bytes, which is cut into two parts, so one
    // probe and two ranges make three requests.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Range"), "bytes=0-0");
    const auto cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    // The two parts are fetched concurrently and may be logged in either order, so the ranges are
    // compared as sets.
    std::set<std::string> asked;
    for (std::size_t i = 1; i < 3; ++i) {
        asked.insert(requests[i].header("Range"));
        // If-Match ties each part to the version the probe saw, so that parts of two versions
        // cannot be joined.
        EXPECT_EQ(requests[i].header("If-Match"), host.entityTag("/arquivo.bin"));
        // Part offsets count bytes of the stored file, so a compressed body would not line up with
        // them.
        EXPECT_EQ(requests[i].header("Accept-Encoding"), "identity");
    }
    std::set<std::string> wanted;
    for (const SegmentedByteRange &range : cut)
        wanted.insert("bytes=" + std::to_string(range.start) + "-" + std::to_string(range.end));
    EXPECT_EQ(asked, wanted);
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
}

TEST_F(SegmentedEngineTest, AStoppedRunKeepsItsBytesAndTheNextRunAsksOnlyForTheRest)
{
    const std::vector<SegmentedByteRange> cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    ASSERT_EQ(cut.size(), 2u);
    const std::int64_t kept = 600 * 1024;
    fakes::FaultRule stall;
    // Matches on the first byte of the second part, so the probe and the first part are served
    // normally. A resumed request starts 614,400 bytes further on and would not match this rule.
    stall.match.rangeStart = cut[1].start;
    stall.times = 1;
    stall.action.bodyFaults.stallAfterBytes = kept;
    server.addFault(stall);

    std::stop_source pause;
    SegmentedDownloadRequest first = requestFor(QStringLiteral("retomar.bin"));
    auto task = downloadSegmented(first, pause.get_token());
    // Shared between the test and the coroutine below, so the coroutine still has somewhere to
    // write if an assertion ends the test early.
    auto outcome = std::make_shared<std::optional<DownloadResult<QString>>>();
    // Starts the download without waiting for it, so the test can act while it runs. The task and
    // the outcome are passed as parameters rather than captured: parameters live in the coroutine
    // frame, whereas the lambda object and its captures are gone once this statement ends.
    [](QCoro::Task<DownloadResult<QString>> t, auto out) -> QCoro::Task<void> { *out = co_await std::move(t); }(
        std::move(task), outcome);
    ASSERT_TRUE(kovi::test::waitUntil(
        [&] {
            // The first part is in place, the second holds its first bytes.
            std::lock_guard lock(mutex);
            // A stalled body shows only that the server has sent its bytes. Requiring progress of
            // the whole first part plus the 614,400 kept bytes shows that the client has taken
            // them in as well, which makes the resume offset below exact.
            return QFileInfo(workingFolder(QStringLiteral("retomar.bin")) + QStringLiteral("/part-0")).size()
                == cut[0].length()
                && server.bodiesStalled() == 1 && progressSeen >= cut[0].length() + kept;
        },
        30000));
    pause.request_stop();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return outcome->has_value(); }, 5000));
    ASSERT_FALSE((*outcome)->ok());
    EXPECT_TRUE(isCancellationError(*(*outcome)->error));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("retomar.bin"))));
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
    // Lets the held response finish on the server side before the next run uses the same server.
    server.releaseStalls();

    // Marks where the second run's requests begin in the log. The phases are cleared for the same
    // reason, so that front() below belongs to the second run.
    const std::size_t before = server.requests().size();
    phases.clear();
    const auto second = run(requestFor(QStringLiteral("retomar.bin")));
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(second->ok()) << second->error->description.toStdString();
    EXPECT_TRUE(readFile(*second->value) == expected());
    EXPECT_EQ(phases.front(), QStringLiteral("Retomando de onde parou"));
    // The second run probes, then asks only for the rest of the broken part.
    std::vector<std::string> later;
    const auto all = rangeHeaders(server);
    later.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0], "bytes=0-0");
    // The resumed range starts 614,400 bytes into the second part and keeps that part's original
    // end. The first part is complete on disk and must not appear here.
    EXPECT_EQ(later[1], "bytes=" + std::to_string(cut[1].start + kept) + "-" + std::to_string(cut[1].end));
}

TEST_F(SegmentedEngineTest, FailuresThatCondemnTheMethodEmptyTheFolderAndOthersKeepIt)
{
    // A wrong digest: reported as a mismatch, the parts go.
    const auto mismatch = run(requestFor(QStringLiteral("errado.bin"), std::string(32, '0')));
    ASSERT_TRUE(mismatch.has_value());
    ASSERT_FALSE(mismatch->ok());
    EXPECT_TRUE(SegmentedRadurevaVaror::is(*mismatch->error, SegmentedRadurevaVaror::Case::checksumMismatch));
    EXPECT_FALSE(QFileInfo::exists(workingFolder(QStringLiteral("errado.bin"))));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("errado.bin"))));

    // A digest in upper case is the same digest.
    const auto upper = run(requestFor(QStringLiteral("maiusculo.bin"), QString::fromStdString(content->md5Hex()).toUpper().toStdString()));
    ASSERT_TRUE(upper.has_value());
    EXPECT_TRUE(upper->ok());

    // The caller's size differs from the server's: nothing touched, no request.
    SegmentedDownloadRequest wrongSize = requestFor(QStringLiteral("tamanho.bin"));
    // The last two fields are the entity tag and the last-modified date, both absent here. Filling
    // in rangeInfo also stands in for the probe, so the disagreement of 3,145,736 against
    // 3,145,735 bytes is found from local values alone, and the request count can stay unchanged.
    wrongSize.rangeInfo = RangeDownloadInfo{true, content->size() + 1, std::nullopt, std::nullopt};
    const std::size_t before = server.requests().size();
    const auto changed = run(wrongSize);
    ASSERT_TRUE(changed.has_value());
    EXPECT_TRUE(SegmentedRadurevaVaror::is(*changed->error, SegmentedRadurevaVaror::Case::remoteIdentityChanged));
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_FALSE(QFileInfo::exists(workingFolder(QStringLiteral("tamanho.bin"))));

    // Nothing to cut: no folder at all.
    SegmentedDownloadRequest empty = requestFor(QStringLiteral("vazio.bin"));
    empty.totalBytes = 0;
    const auto none = run(empty);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(SegmentedRadurevaVaror::is(*none->error, SegmentedRadurevaVaror::Case::rangeUnsupported));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(dir.filePath(QStringLiteral("vazio.bin"))))));
}

TEST_F(SegmentedEngineTest, TheFileChangingBetweenProbeAndPartStopsWithoutRetriesAndKeepsNothingMixed)
{
    // The probe sees version 1; every range then meets version 2 and its 412.
    SegmentedDownloadRequest request = requestFor(QStringLiteral("mudou.bin"), std::nullopt);
    // The tag must be read before setContent below, since it has to describe the old version that
    // the ranges will ask for.
    request.rangeInfo = RangeDownloadInfo{true, content->size(), QString::fromStdString(host.entityTag("/arquivo.bin")), std::nullopt};
    // The new content has the same size and the request carries no digest, so neither a size check
    // nor verification could reveal the change. Only the If-Match precondition can, and it answers
    // 412.
    host.setContent(fakes::patternBytes(content->size(), 42));
    const auto result = run(request);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error->typeName, DownloadHTTPStatusError::typeName);
    EXPECT_EQ(result->error->code, 412);
    // No wait was recorded, so the 412 did not go through the backoff used for throttled or
    // failing ranges.
    EXPECT_TRUE(sleeper.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("mudou.bin"))));
}

// The file changes during the download on a server that ignores the version
// the ranges ask for (If-Match, If-Unmodified-Since) and answers the second
// part from the new one: whichever validator the probe saw, the download fails
// as a changed file, installs nothing and keeps nothing of either version.
TEST_F(SegmentedEngineTest, RangesOfAnotherVersionThanTheProbesFailTheDownloadAndKeepNothing)
{
    using Validators = fakes::FakeByteHost::Validators;
    const auto cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    // The replacement has the same length and is served from the second part's first byte onwards.
    // It stays in force for all three cases below, which differ only in the validators the host
    // sends.
    host.changeContentFrom(cut[1].start, fakes::patternBytes(content->size(), 42));
    const std::pair<const char *, Validators> cases[] = {
        {"a strong entity tag", Validators::strong},
        {"a weak entity tag", Validators::weak},
        {"only a date", Validators::lastModifiedOnly},
    };
    for (const auto &[label, validators] : cases) {
        SCOPED_TRACE(label);
        host.setValidators(validators);
        // Gives each case its own destination, for example "misturado-a-weak-entity-tag.bin", and
        // so its own working folder. No case can then resume from another's parts.
        const QString name = QStringLiteral("misturado-") + QString::fromLatin1(label).replace(QLatin1Char(' '), QLatin1Char('-'))
            + QStringLiteral(".bin");
        // The request carries no digest, so a mixed file would pass unnoticed unless the engine
        // compares the validators in each part's response with those of the probe.
        const auto result = run(requestFor(name, std::nullopt));
        ASSERT_TRUE(result.has_value());
        ASSERT_FALSE(result->ok()) << "a file of two versions was installed";
        EXPECT_TRUE(SegmentedRadurevaVaror::is(*result->error, SegmentedRadurevaVaror::Case::remoteIdentityChanged));
        EXPECT_EQ(radurevaVarorMessage(*result->error),
                  QStringLiteral("O arquivo remoto mudou durante o download. As partes salvas não serão misturadas."));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(name)));
        EXPECT_FALSE(QFileInfo::exists(workingFolder(name)));
    }
}

TEST_F(SegmentedEngineTest, ThrottledAndFailingRangesWaitOnTheirScheduleThenSucceed)
{
    const std::vector<SegmentedByteRange> cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    fakes::RequestMatch second;
    second.rangeStart = cut[1].start;
    // Four refusals in a row hit the second part before it is served. With a window of one, no
    // other range runs beside it, so the recorded waits form a single sequence.
    server.addStatusSequence(second, {429, 429, 503, 403});
    SegmentedDownloadRequest request = requestFor(QStringLiteral("lento.bin"));
    request.maxConcurrentSegments = 1;
    const auto result = run(request);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok()) << result->error->description.toStdString();
    EXPECT_TRUE(readFile(*result->value) == expected());
    using std::chrono::seconds;
    using Request = kovi::test::ManualSleeper::Request;
    const auto mono = Async::SleepClock::monotonic;
    // Traced in order: 429 waits 1 s, 429 waits 2 s, 503 waits 1 s, 403 waits 4 s. The 403
    // continues the doubling begun by the two 429s, while the 503 in between starts from its own
    // first step and does not disturb that count.
    EXPECT_EQ(sleeper.requests(), (std::vector<Request>{{seconds(1), mono}, {seconds(2), mono}, {seconds(1), mono},
                                                        {seconds(4), mono}}));
}

TEST_F(SegmentedEngineTest, ACancelEndsEveryStreamAndGivesEveryPermitBack)
{
    fakes::BodyFaults stallAll;
    // The probe asks for a single byte and ends well below 64 KiB, so only part bodies stall. That
    // is why exactly two stalled bodies are awaited although the window allows four.
    stallAll.stallAfterBytes = 64 * 1024;
    server.setBodyFaults(stallAll, -1);
    std::stop_source cancel;
    auto outcome = std::make_shared<std::optional<DownloadResult<QString>>>();
    [](QCoro::Task<DownloadResult<QString>> t, auto out) -> QCoro::Task<void> { *out = co_await std::move(t); }(
        downloadSegmented(requestFor(QStringLiteral("cancelar.bin")), cancel.get_token()), outcome);
    ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 2; }, 30000));
    // One permit is held for each open stream. This is checked before the cancel, because
    // otherwise the zero afterwards would not show that anything had been given back.
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 2);
    cancel.request_stop();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return outcome->has_value(); }, 5000));
    EXPECT_TRUE(isCancellationError(*(*outcome)->error));
    EXPECT_EQ(globalDownloadSemaphore().inUse(), 0);
    server.releaseStalls();
    // The parts stay for the next run.
    EXPECT_TRUE(QFileInfo::exists(workingFolder(QStringLiteral("cancelar.bin"))));
}

// Drive refuses a token it issued: the next ranges carry a token refreshed by force.
TEST(SegmentedEngineDriveTest, ARefusedTokenIsRefreshedByForceAndTheRangeRetried)
{
    // These tests do not use the fixture, so they switch the loopback policy on and off themselves
    // and build their own server, sessions and folder.
    UrlPolicy::setLoopbackHttpAllowed(true);
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    fakes::FakeDrive drive{server};
    auto content = fakes::patternBytes(2 * 1024 * 1024 + 3, 5);
    drive.addFile("grande", "grande.bin", "root", content);
    // The request starts out with "velho", which this check refuses, and the provider below hands
    // out "novo". A range can therefore succeed only after the engine has replaced the
    // Authorization header.
    drive.setAccessTokenCheck([](const std::string &token) { return token == "novo"; });
    QTemporaryDir dir;
    DirectRangeStreamSession ranges{engineSessionConfig("segment-drive-test")};
    SharedDownloadSession probes{engineSessionConfig("segment-drive-probe")};

    SegmentedDownloadRequest request;
    request.file.id = QStringLiteral("grande");
    request.file.md5Checksum = QString::fromStdString(content->md5Hex());
    request.request.url = QUrl(QString::fromStdString(server.baseUrl() + "/drive/v3/files/grande?alt=media&supportsAllDrives=true"));
    request.request.headers.set("Authorization", "Bearer velho");
    request.destination = dir.filePath(QStringLiteral("grande.bin"));
    request.totalBytes = content->size();
    request.maxConcurrentSegments = 2;
    // With the range information given there is no probe, so the first requests to meet the token
    // check are the ranges themselves.
    request.rangeInfo = RangeDownloadInfo{true, content->size(), std::nullopt, std::nullopt};
    request.rangeSession = &ranges;
    request.probeSession = &probes;
    // Held by shared pointer so that any copy of the provider records into the same list.
    auto asks = std::make_shared<std::vector<bool>>();
    request.accessTokenProvider = [asks](bool force, std::stop_token) -> QCoro::Task<std::optional<QString>> {
        asks->push_back(force);
        co_return QStringLiteral("novo");
    };
    const auto result = awaitTask(downloadSegmented(request, {}), 60000);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok()) << result->error->description.toStdString();
    EXPECT_TRUE(readFile(*result->value) == QByteArray::fromStdString(content->readAll()));
    // Two entries fit two concurrent parts, each refused once with the old token. Both are true
    // because a cached token is the one that was just refused, so each request for a token has to
    // force a refresh.
    EXPECT_EQ(*asks, (std::vector<bool>{true, true}));
    server.stop();
    UrlPolicy::setLoopbackHttpAllowed(false);
}

// Without a new token a refused range is tried twice more at once, then given up.
TEST(SegmentedEngineDriveTest, ARefusedTokenWithNoReplacementEndsAfterThreeAttempts)
{
    UrlPolicy::setLoopbackHttpAllowed(true);
    // Installed so that any backoff would be recorded. The empty list checked at the end then
    // shows that the retries followed each other without a wait.
    kovi::test::ManualSleeper sleeper{kovi::test::ManualSleeper::Mode::completeAtOnce};
    Async::ScopedSleeper scopedSleeper{sleeper};
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    fakes::FakeDrive drive{server};
    auto content = fakes::patternBytes(1024 * 1024, 6);
    drive.addFile("grande", "grande.bin", "root", content);
    drive.setAccessTokenCheck([](const std::string &) { return false; });
    QTemporaryDir dir;
    DirectRangeStreamSession ranges{engineSessionConfig("segment-drive-none")};
    SharedDownloadSession probes{engineSessionConfig("segment-drive-none-probe")};

    SegmentedDownloadRequest request;
    request.file.id = QStringLiteral("grande");
    request.request.url = QUrl(QString::fromStdString(server.baseUrl() + "/drive/v3/files/grande?alt=media&supportsAllDrives=true"));
    request.request.headers.set("Authorization", "Bearer velho");
    request.destination = dir.filePath(QStringLiteral("grande.bin"));
    request.totalBytes = content->size();
    // One range at a time, so the counts of token requests and server requests below describe the
    // attempts of a single range.
    request.maxConcurrentSegments = 1;
    request.rangeInfo = RangeDownloadInfo{true, content->size(), std::nullopt, std::nullopt};
    request.rangeSession = &ranges;
    request.probeSession = &probes;
    auto asks = std::make_shared<int>(0);
    request.accessTokenProvider = [asks](bool, std::stop_token) -> QCoro::Task<std::optional<QString>> {
        ++*asks;
        co_return std::nullopt;
    };
    const auto result = awaitTask(downloadSegmented(request, {}), 60000);
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error->typeName, DownloadHTTPStatusError::typeName);
    EXPECT_EQ(result->error->code, 401);
    // Each refusal leads to one request for a token, the last included: 401 and ask, 401 and ask,
    // 401 and ask, then the 401 is returned as the error. Three requests therefore go with three
    // asks.
    EXPECT_EQ(*asks, 3);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_TRUE(sleeper.requests().empty());
    server.stop();
    UrlPolicy::setLoopbackHttpAllowed(false);
}

TEST_F(SegmentedEngineTest, PartsAllOnDiskAreJoinedWithoutAnyRequest)
{
    SegmentedDownloadRequest request = requestFor(QStringLiteral("pronto.bin"));
    // The tag becomes part of the identity stored in the manifest below. The engine receives the
    // same values in the request, so it computes the same identity and accepts the folder, and it
    // needs no probe to do so.
    request.rangeInfo = RangeDownloadInfo{true, content->size(), QString::fromStdString(host.entityTag("/arquivo.bin")), std::nullopt};
    const auto cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    const SegmentedDownloadManifest manifest{segmentedRemoteIdentity(request.file, content->size(), *request.rangeInfo), cut};
    // Creates the working folder exactly as the engine would and returns its path. The parts are
    // written after this, into files named by range index.
    const auto folder = loadOrCreateSegmentManifest(request.destination, manifest);
    ASSERT_TRUE(folder.ok());
    for (const SegmentedByteRange &range : cut)
        kovi::test::writeFile(*folder.value + QStringLiteral("/part-") + QString::number(range.index),
                              QByteArray::fromStdString(content->readRange(range.start, range.length())));
    const std::size_t before = server.requests().size();
    const auto result = run(request);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->ok()) << result->error->description.toStdString();
    EXPECT_TRUE(readFile(*result->value) == expected());
    EXPECT_EQ(server.requests().size(), before);
    EXPECT_TRUE(phases == (std::vector<QString>{QStringLiteral("Retomando de onde parou"), QStringLiteral("Juntando arquivo")}));
    // Bytes found on disk count as progress, so the total is reached although nothing was
    // transferred.
    EXPECT_EQ(lastProgress, content->size());
}

// At most max(1, maxConcurrentSegments) parts of a file are in flight: every range
// stalls after its first bytes, so no part ends and no further one may start.
// Then, with a window of 2, a part that ends makes room for the next at once.
// Cancelling gives back each permit it took exactly once (a permit held from
// outside stays counted).
TEST_F(SegmentedEngineTest, PartsInFlightNeverExceedTheWindowAndANewOneStartsWhenOneEnds)
{
    // Three parts; only their first bytes are ever read.
    const std::int64_t size = 2 * segmentedPartSize + 1;
    auto large = fakes::patternBytes(size, 43);
    host.addFile("/tres.bin", large);
    const auto cut = SegmentedByteRange::split(size, segmentedPartSize);
    ASSERT_EQ(cut.size(), 3u);
    // Raises the count before the engine takes any permits. A permit released twice would then
    // show as a drop below the baseline.
    AsyncSemaphore::Permit heldElsewhere = globalDownloadSemaphore().acquireBlocking();
    ASSERT_TRUE(heldElsewhere);
    const qint64 baseline = globalDownloadSemaphore().inUse();

    // The last two numbers describe the settled state: rangesAsked counts every range request made
    // so far, while stalled counts the streams still open, which is also the number of permits
    // held.
    struct Case {
        qint64 maxConcurrentSegments;
        bool firstPartRuns; // the first range is not stalled and ends
        int rangesAsked;
        int stalled;
    };
    // Values of 0 and -3 behave like 1, and 8 is limited by the three parts that exist. In {2,
    // true, 3, 2} the first part ends and frees its place, so three ranges have been asked for but
    // only two remain open.
    const Case cases[] = {
        {0, false, 1, 1}, {1, false, 1, 1}, {-3, false, 1, 1}, {2, false, 2, 2}, {4, false, 3, 3}, {8, false, 3, 3},
        // The first part ends; the third starts beside the second.
        {2, true, 3, 2},
        // The first part ends; only then does the second start.
        {1, true, 2, 1},
    };
    int caseNumber = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE("maxConcurrentSegments " + std::to_string(c.maxConcurrentSegments)
                     + (c.firstPartRuns ? ", first part runs" : ""));
        // Drops the rules of the previous case and arms the stalls again, since every case ends by
        // releasing them.
        server.clearFaults();
        server.armStalls();
        for (const SegmentedByteRange &range : cut) {
            if (c.firstPartRuns && range.index == 0)
                continue;
            fakes::FaultRule stall;
            stall.match.rangeStart = range.start;
            stall.times = -1;
            stall.action.bodyFaults.stallAfterBytes = 64 * 1024;
            server.addFault(stall);
        }
        // A new name for each case means an empty working folder. Reusing one would resume saved
        // bytes and shift the range starts, so the stall rules would no longer match.
        const QString name = QStringLiteral("janela-%1.bin").arg(++caseNumber);
        SegmentedDownloadRequest request = requestFor(name, std::nullopt);
        request.request.url = QUrl(QString::fromStdString(server.baseUrl() + "/tres.bin"));
        request.totalBytes = size;
        request.maxConcurrentSegments = c.maxConcurrentSegments;
        // Skips the probe, so every request logged after the count below is a part range.
        request.rangeInfo = RangeDownloadInfo{true, size, QString::fromStdString(host.entityTag("/tres.bin")), std::nullopt};
        const std::size_t before = server.requests().size();

        std::stop_source cancel;
        auto outcome = std::make_shared<std::optional<DownloadResult<QString>>>();
        [](QCoro::Task<DownloadResult<QString>> t, auto out) -> QCoro::Task<void> { *out = co_await std::move(t); }(
            downloadSegmented(request, cancel.get_token()), outcome);
        const auto partDone = [&] {
            return QFileInfo(workingFolder(name) + QStringLiteral("/part-0")).size() == cut[0].length();
        };
        ASSERT_TRUE(kovi::test::waitUntil(
            [&] {
                // The request count alone could be reached before the bodies stall, and the stall
                // count alone does not show that the first part has ended, so all three conditions
                // are needed for a settled state.
                return server.bodiesStalled() == c.stalled && static_cast<int>(server.requests().size() - before) == c.rangesAsked
                    && (!c.firstPartRuns || partDone());
            },
            60000));
        // Settled: nothing ends while every stream stalls, so nothing more may start.
        EXPECT_EQ(globalDownloadSemaphore().inUse(), baseline + c.stalled);
        std::set<std::int64_t> starts;
        const auto all = server.requests();
        for (std::size_t i = before; i < all.size(); ++i) {
            long long start = 0;
            // Reads only the first byte position of the header. A missing or malformed Range
            // converts nothing and ends the test here.
            ASSERT_EQ(std::sscanf(all[i].header("Range").c_str(), "bytes=%lld-", &start), 1);
            starts.insert(start);
        }
        // Concurrent ranges may be logged in either order, so the check is that the parts asked
        // for are the lowest numbered ones, compared as sets.
        std::set<std::int64_t> firstStarts;
        for (int i = 0; i < c.rangesAsked; ++i)
            firstStarts.insert(cut[static_cast<std::size_t>(i)].start);
        EXPECT_EQ(starts, firstStarts); // in range order

        cancel.request_stop();
        ASSERT_TRUE(kovi::test::waitUntil([&] { return outcome->has_value(); }, 10000));
        EXPECT_TRUE(isCancellationError(*(*outcome)->error));
        EXPECT_EQ(globalDownloadSemaphore().inUse(), baseline);
        server.releaseStalls();
        // The next case waits on the same stall counter, so streams left over from this one have
        // to be gone first.
        ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 0; }, 10000));
    }
    heldElsewhere.release();
}

// The join and the digest follow the parts while later ones still arrive: with
// the last part held back, the merged file in the working folder already holds
// everything before it, and that very file (the one hashed) is what gets
// installed. Nothing but the file appears beside the destination. A stop while
// it waits leaves no merged file behind, only the parts.
TEST_F(SegmentedEngineTest, TheJoinFollowsThePartsAndTheFileItHashedIsTheOneInstalled)
{
    const auto cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    ASSERT_EQ(cut.size(), 2u);
    const std::int64_t held = 256 * 1024;
    fakes::FaultRule stall;
    stall.match.rangeStart = cut[1].start;
    stall.times = 1;
    stall.action.bodyFaults.stallAfterBytes = held;
    server.addFault(stall);
    // Lists the merged files in the working folder and, on every call, checks that none lies
    // beside the destination. As the wait loops below call it on each poll, that rule is tested
    // throughout the download and not just at its end. The Hidden filter is needed because the
    // names begin with a dot.
    const auto mergeFiles = [this] {
        EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".kovi-merge-*")}, QDir::Files | QDir::Hidden).isEmpty());
        return QDir(workingFolder(QStringLiteral("seguir.bin")))
            .entryInfoList({QStringLiteral(".kovi-merge-*")}, QDir::Files | QDir::Hidden);
    };

    // A stopped run: the merged file goes, the parts stay.
    {
        std::stop_source pause;
        auto outcome = std::make_shared<std::optional<DownloadResult<QString>>>();
        [](QCoro::Task<DownloadResult<QString>> t, auto out) -> QCoro::Task<void> { *out = co_await std::move(t); }(
            downloadSegmented(requestFor(QStringLiteral("seguir.bin")), pause.get_token()), outcome);
        ASSERT_TRUE(kovi::test::waitUntil(
            [&] {
                return server.bodiesStalled() == 1 && mergeFiles().size() == 1
                    && mergeFiles()[0].size() >= cut[0].length() + held
                    && QFileInfo(workingFolder(QStringLiteral("seguir.bin")) + QStringLiteral("/part-0")).size()
                    == cut[0].length();
            },
            30000));
        pause.request_stop();
        ASSERT_TRUE(kovi::test::waitUntil([&] { return outcome->has_value(); }, 10000));
        EXPECT_TRUE(isCancellationError(*(*outcome)->error));
        EXPECT_TRUE(mergeFiles().isEmpty());
        EXPECT_EQ(QFileInfo(workingFolder(QStringLiteral("seguir.bin")) + QStringLiteral("/part-0")).size(), cut[0].length());
        server.releaseStalls();
        ASSERT_TRUE(kovi::test::waitUntil([&] { return server.bodiesStalled() == 0; }, 10000));
    }

    // The next run takes the finished part and the saved head over, and the join
    // runs ahead of the rest of the second part.
    server.armStalls();
    const std::int64_t more = 128 * 1024;
    stall.action.bodyFaults.stallAfterBytes = more;
    // The resumed range starts 262,144 bytes into the second part, so this rule is hit only if the
    // saved head was really taken over. It then lets 131,072 more bytes through, which puts the
    // merged file at 393,216 bytes past the first part.
    stall.match.rangeStart = cut[1].start + held;
    const int rule = server.addFault(stall);
    auto outcome = std::make_shared<std::optional<DownloadResult<QString>>>();
    [](QCoro::Task<DownloadResult<QString>> t, auto out) -> QCoro::Task<void> { *out = co_await std::move(t); }(
        downloadSegmented(requestFor(QStringLiteral("seguir.bin")), {}), outcome);
    ASSERT_TRUE(kovi::test::waitUntil(
        [&] {
            return server.bodiesStalled() == 1 && mergeFiles().size() == 1
                && mergeFiles()[0].size() >= cut[0].length() + held + more;
        },
        30000));
    EXPECT_EQ(server.faultHits(rule), 1);
    const QFileInfoList merging = mergeFiles();
    ASSERT_EQ(merging.size(), 1);
    struct stat joining {};
    // The inode has to be read while the download is held, because once the stall is released the
    // merged file leaves the working folder.
    ASSERT_EQ(::stat(QFile::encodeName(merging[0].filePath()).constData(), &joining), 0);
    server.releaseStalls();
    ASSERT_TRUE(kovi::test::waitUntil([&] { return outcome->has_value(); }, 30000));
    ASSERT_TRUE((*outcome)->ok()) << (*outcome)->error->description.toStdString();
    EXPECT_TRUE(readFile(*(*outcome)->value) == expected());
    struct stat installed {};
    ASSERT_EQ(::stat(QFile::encodeName(*(*outcome)->value).constData(), &installed), 0);
    // A rename keeps the inode, whereas copying into a new file beside it would give another.
    // Equal numbers show that the joined file itself was moved into place.
    EXPECT_EQ(installed.st_ino, joining.st_ino);
    EXPECT_TRUE(mergeFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(workingFolder(QStringLiteral("seguir.bin"))));
}

// A crash in the middle of a join left its merged file: the next run of the
// download takes it away, in the working folder where it is made now, and
// beside the destination where older versions made it, but only working files
// from before this process there, and never a link or what it points to.
TEST_F(SegmentedEngineTest, TheNextRunTakesAwayTheJoinsThatCrashedRunsLeft)
{
    const QString name = QStringLiteral("retomado.bin");
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    // Sets both timestamps of a path back by the given number of seconds. AT_SYMLINK_NOFOLLOW
    // makes it change a link itself and not the file the link points to.
    const auto age = [](const QString &path, qint64 seconds) {
        struct timespec times[2] {};
        times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - seconds;
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    };
    // What a crashed run left: its working folder with the manifest and the
    // first part complete.
    SegmentedDownloadRequest request = requestFor(name);
    // Carries both validators the host offers, since the request has no rangeInfo and the engine
    // will probe for itself. The identity written here must equal the one built from that probe,
    // or the folder would not be taken over.
    RangeDownloadInfo probe{true, content->size(), QString::fromStdString(host.entityTag("/arquivo.bin")),
                            QString::fromStdString(host.lastModified("/arquivo.bin"))};
    const auto cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    const SegmentedDownloadManifest manifest{segmentedRemoteIdentity(request.file, content->size(), probe), cut};
    ASSERT_TRUE(loadOrCreateSegmentManifest(dir.filePath(name), manifest).ok());
    kovi::test::writeFile(workingFolder(name) + QStringLiteral("/part-0"), expected().left(cut[0].length()));

    // Four leftovers with different outcomes: the one in the working folder goes although it is
    // recent, the two aged ones beside the destination go, and the recent one beside it stays.
    const QString inWorking = workingFolder(name) + QStringLiteral("/.kovi-merge-") + uuid();
    const QString besideOld = dir.filePath(QStringLiteral(".kovi-merge-") + uuid());
    const QString incomingOld = dir.filePath(QStringLiteral(".kovi-incoming-") + uuid());
    const QString besideNow = dir.filePath(QStringLiteral(".kovi-merge-") + uuid()); // another run of this process
    for (const QString &path : {inWorking, besideOld, incomingOld, besideNow})
        kovi::test::writeFile(path, QByteArray(4096, 'm'));
    // Ten minutes back places these files before the start of the test process, which marks them
    // as left by an earlier one.
    age(besideOld, 600);
    age(incomingOld, 600);
    QTemporaryDir outside;
    const QString precious = outside.filePath(QStringLiteral("precioso"));
    kovi::test::writeFile(precious, "precioso");
    const QString link = dir.filePath(QStringLiteral(".kovi-merge-") + uuid());
    ASSERT_TRUE(QFile::link(precious, link));
    // The link is made as old as the files that are removed, so its age cannot be what saves it.
    // It has to survive because it is a link.
    age(link, 600);

    const auto done = run(request);
    ASSERT_TRUE(done && done->ok()) << (done ? done->error->description.toStdString() : "sem resposta");
    EXPECT_TRUE(readFile(dir.filePath(name)) == expected());
    // The crashed run's folder was taken over: its part was not asked for again.
    for (const std::string &range : rangeHeaders(server))
        EXPECT_FALSE(range.rfind("bytes=0-", 0) == 0 && range != "bytes=0-0") << range;
    EXPECT_FALSE(QFileInfo::exists(inWorking));
    EXPECT_FALSE(QFileInfo::exists(besideOld));
    EXPECT_FALSE(QFileInfo::exists(incomingOld));
    EXPECT_TRUE(QFileInfo::exists(besideNow));
    // Looks at the link itself, because exists() follows links and would report on the target,
    // whose contents are checked next.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(precious), QByteArray("precioso"));
}
