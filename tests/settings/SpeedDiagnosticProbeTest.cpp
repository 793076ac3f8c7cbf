// The speed diagnostic against loopback https fakes under the services' real
// names (connect-to), with the real libcurl: latency bands and statuses, the
// bandwidth probe's two caps and its failures, the disk probe on real folders,
// and whole runs with their recommendation.
#include "accounts/AccessTokenProvider.h"
#include "fakes/FakeSpeedTestHosts.h"
#include "platform/DiskWriteSpeed.h"
#include "platform/http/HttpRouting.h"
#include "platform/http/HttpSession.h"
#include "settings/diagnostic/SpeedDiagnostic.h"
#include "settings/diagnostic/SpeedProbes.h"
#include "support/AwaitTask.h"
#include "support/EventLoopWait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>

namespace {

using namespace std::chrono_literals;
using kovi::test::awaitTask;
using kovi::test::waitUntil;

// The fixture starts fake https hosts and uses HttpRouting to bend the services' real host names
// towards them, so the probes run with their production addresses. A probe returns a plain outcome
// (status, time or bytes, error), and SpeedDiagnosticTexts turns that into the row whose text,
// colour and figure are checked. Disk probes need no server and work on temporary folders. The
// whole-run tests hand a SpeedDiagnostic the fixture's session, token source and preset callbacks
// through services(). The routes and the certificate authority are global settings, put in place
// before the session is made and taken back after each test.
std::string probeText(const QString &value)
{
    return value.toStdString();
}

// Both overloads complete without suspending and hand out a copy of the token as it stands at the
// call. A test can therefore sign the user out by resetting the field before a run starts.
class FixedToken : public AccessTokenProvider
{
public:
    QCoro::Task<std::optional<QString>> validAccessToken(QString, bool, std::stop_token) override
    {
        std::optional<QString> given = token;
        co_return given;
    }
    QCoro::Task<std::optional<QString>> validAccessToken(bool forceRefresh, std::stop_token) override
    {
        // Only this overload counts. The one that also takes a string ignores its flag, so a
        // forced request made through it would not show in the counter.
        forced += forceRefresh ? 1 : 0;
        std::optional<QString> given = token;
        co_return given;
    }
    // An empty optional stands for a signed-out user; the string is the one that the fake's
    // recorded Authorization headers are compared with.
    std::optional<QString> token = QStringLiteral("ya29.token-de-teste");
    int forced = 0;
};

QStringList diskTestFiles(const QString &folder)
{
    // Names that begin with a dot are hidden on Unix. Without QDir::Hidden the list would come
    // back empty and the "nothing left behind" checks would pass whatever the probe did.
    return QDir(folder).entryList({QStringLiteral(".kovi-disk-test-*")}, QDir::Files | QDir::Hidden);
}

class SpeedDiagnosticProbes : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // to measure without its fake hosts.
        ASSERT_TRUE(certificates.isValid());
        hosts = std::make_unique<fakes::FakeSpeedTestHosts>(certificates.path().toStdString());
        ASSERT_TRUE(hosts->start());
        route(hosts->connectTo());
        // The probes speak https to the fakes, so libcurl has to accept the certificates these
        // present. This file supplies the authority for them.
        HttpRouting::setCertificateAuthorityFile(QString::fromStdString(hosts->caFile()));
        // A route changed later still takes effect on this session: the refused-connection test
        // calls route() after the session exists and expects the new target to be used.
        http = std::make_unique<HttpSession>();
    }
    void TearDown() override
    {
        // The session goes first, while the server it may still be connected to is running and its
        // routes are in place.
        http.reset();
        // These settings are static, not part of the fixture. Left set, they would send requests
        // of later tests in the same process to a server that has stopped.
        HttpRouting::setConnectTo({});
        HttpRouting::setCertificateAuthorityFile({});
        hosts->stop();
    }

    // Entries have libcurl's connect-to form, host:port:target:port. Only the connection is
    // redirected; the URL and the host name checked in TLS stay the real ones. A target of
    // loopback port 1, for example, gives a connection that is refused.
    static void route(const std::vector<std::string> &entries)
    {
        QStringList routes;
        for (const std::string &entry : entries)
            routes.append(QString::fromStdString(entry));
        HttpRouting::setConnectTo(routes);
    }

    // Runs the coroutine to its end from synchronous test code. The outer wait of 30 s is longer
    // than the default request timeout of 20 s, so a silent server is reported by the probe itself
    // and not by the helper giving up.
    LatencyOutcome latency(const QUrl &url, std::optional<QString> token, std::chrono::milliseconds timeout = 20s)
    {
        std::optional<LatencyOutcome> outcome =
            awaitTask(SpeedProbes::measureLatency(*http, url, std::move(token), timeout), 30000);
        // ASSERT_ macros need a function that returns void, so a missing outcome is recorded here
        // and replaced below by an empty one, which lets the caller continue without dereferencing
        // nothing.
        EXPECT_TRUE(outcome.has_value());
        return outcome.value_or(LatencyOutcome{});
    }

    // Unlike the latency probe this call blocks and returns its sample directly. Either cap can
    // end it: the defaults are 2 MiB and 3 s, and a test that wants one cap to decide makes the
    // other far too large to matter.
    BandwidthProbeSample bandwidth(std::int64_t limit = 2 * 1024 * 1024, std::chrono::milliseconds duration = 3s)
    {
        return SpeedProbes::measureDownloadBandwidth(addresses.bandwidthFile, limit, duration, 5s);
    }

    // The result holds raw pointers to the fixture's token source and session, and callbacks that
    // capture the fixture, so none of these may go away while a run uses them.
    SpeedDiagnostic::Services services(const QString &folder)
    {
        SpeedDiagnostic::Services given;
        given.tokens = &tokens;
        given.http = http.get();
        given.destinationFolder = [folder] { return folder; };
        // Read at the time of the call, so a test can change the preset in force between two runs
        // of the same diagnostic.
        given.currentPreset = [this] { return current; };
        given.applyPreset = [this](TransferPreset preset) { applied.append(preset); };
        // Long enough for a loaded machine to get the first bytes; the 1 MiB/s
        // stream then ends at the time limit, short of the byte limit.
        given.limits.bandwidthByteLimit = 16 * 1024 * 1024;
        // At 1 MiB/s, 4 s bring about 4 MiB, a quarter of the 16 MiB byte limit.
        given.limits.bandwidthDuration = 4s;
        given.disk.totalBytes = 8 * 1024 * 1024;
        given.disk.reserveBytes = 0;
        return given;
    }

    QTemporaryDir certificates;
    std::unique_ptr<fakes::FakeSpeedTestHosts> hosts;
    std::unique_ptr<HttpSession> http;
    // The real public URLs. If a route is missing or wrong, requests go to the real service
    // instead of the fake.
    SpeedProbes::Addresses addresses = SpeedProbes::Addresses::production();
    FixedToken tokens;
    // The throttled run is meant to call for a slower preset than this one. If the two were equal
    // there would be nothing to suggest.
    TransferPreset current = TransferPreset::fast;
    QList<TransferPreset> applied;
};

TEST_F(SpeedDiagnosticProbes, DriveLatencyCarriesTheTokenAndFollowsTheBands)
{
    EXPECT_EQ(addresses.driveAbout.toString(), QStringLiteral("https://www.googleapis.com/drive/v3/about?fields=user"));
    // One delay for each band: 0 ms aims at the good one, 500 ms lies in 350 to 1199, and 1300 ms
    // is past 1200. The fake keeps the last delay after the loop, which the fixed high-latency
    // text below relies on.
    for (const auto delay : {0ms, 500ms, 1300ms}) {
        hosts->setDrive({200, delay});
        const LatencyOutcome outcome = latency(addresses.driveAbout, tokens.token);
        ASSERT_EQ(outcome.status, 200);
        // Only a lower bound holds, since a busy machine adds time. For the same reason the
        // expected detail is computed from the measured time and not from the delay: an answer
        // delayed by 0 ms may still land in a higher band.
        EXPECT_GE(outcome.milliseconds, delay.count());
        const SpeedDiagnosticResult row = SpeedDiagnosticTexts::driveLatencyRow(outcome);
        EXPECT_EQ(row.value, QString::number(outcome.milliseconds) + QStringLiteral(" ms"));
        EXPECT_EQ(row.detail, SpeedDiagnosticTexts::latencyDetail(outcome.milliseconds, QStringLiteral("Drive")));
        // Slowness changes only the text. Even the 1300 ms answer keeps the success colour because
        // the service did reply with 200.
        EXPECT_EQ(row.color, SpeedDiagnosticTexts::successColor);
    }
    // The slowest answer can only be in the high band, however loaded the machine.
    EXPECT_EQ(probeText(SpeedDiagnosticTexts::driveLatencyRow(latency(addresses.driveAbout, tokens.token)).detail),
              "Latência alta. Rede/região/provedor podem limitar a velocidade.");
    // The list covers the three requests of the loop and the one after it, so the header is
    // checked on each.
    for (const std::string &authorization : hosts->driveAuthorizations())
        EXPECT_EQ(authorization, "Bearer ya29.token-de-teste");
}

TEST_F(SpeedDiagnosticProbes, StatusesOfTheTwoLatencyRoutes)
{
    struct Case {
        int driveStatus;
        const char *driveValue;
        int dropboxStatus;
        const char *dropboxColor;
    };
    // The same 301 is judged differently: an error for Drive, where an authorised API call should
    // give 200, but a good answer for Dropbox, where it shows that the route works. A 404 turns
    // the Dropbox row to the warning colour.
    const Case cases[] = {{403, "HTTP 403", 301, "#33C85A"}, {301, "HTTP 301", 404, "#FFB800"},
                          {500, "HTTP 500", 200, "#33C85A"}};
    for (const Case &c : cases) {
        hosts->setDrive({c.driveStatus, 0ms});
        hosts->setDropbox({c.dropboxStatus, 0ms});
        const SpeedDiagnosticResult drive =
            SpeedDiagnosticTexts::driveLatencyRow(latency(addresses.driveAbout, tokens.token));
        EXPECT_EQ(probeText(drive.value), c.driveValue);
        EXPECT_EQ(probeText(drive.detail), "O Drive respondeu, mas com erro de autorização ou limite.");
        const SpeedDiagnosticResult dropbox =
            SpeedDiagnosticTexts::dropboxRouteRow(latency(addresses.dropboxRobots, std::nullopt));
        EXPECT_EQ(probeText(dropbox.color), c.dropboxColor) << c.dropboxStatus;
    }
    // A token the server does not know.
    EXPECT_EQ(probeText(SpeedDiagnosticTexts::driveLatencyRow(latency(addresses.driveAbout, QStringLiteral("velho"))).value),
              "HTTP 401");
}

TEST_F(SpeedDiagnosticProbes, AnUnansweredOrRefusedRequestEndsAsAFailedRow)
{
    // The fake holds its answer for 10 s while the request may take 1 s, so the timeout must end
    // it. No status is set then, which is what separates a failed request from one answered with
    // an error code.
    hosts->setDrive({200, 10s});
    const LatencyOutcome silent = latency(addresses.driveAbout, tokens.token, 1s);
    EXPECT_FALSE(silent.status.has_value());
    EXPECT_EQ(probeText(SpeedDiagnosticTexts::driveLatencyRow(silent).detail),
              "Falha de rede/autenticação: A solicitação excedeu o tempo limite.");
    hosts->setDrive({200, 0ms});

    // Nothing is expected to listen on loopback port 1, so the connection is refused at once and
    // the row shows the connection error instead of a timeout.
    route({"www.dropbox.com:443:127.0.0.1:1"});
    const SpeedDiagnosticResult refused =
        SpeedDiagnosticTexts::dropboxRouteRow(latency(addresses.dropboxRobots, std::nullopt));
    EXPECT_EQ(probeText(refused.value), "falhou");
    EXPECT_EQ(probeText(refused.detail), "Falha de rede: Não foi possível conectar ao servidor.");
}

TEST_F(SpeedDiagnosticProbes, BandwidthStopsAtItsByteLimitAndTheServerSeesTheDisconnect)
{
    hosts->setTestFile({200, 0ms}, 64 * 1024 * 1024);
    // With 60 s allowed, the byte limit of 2 MiB has to be what stops the transfer.
    const BandwidthProbeSample sample = bandwidth(2 * 1024 * 1024, 60s);
    EXPECT_EQ(sample.statusCode, 200);
    // The count is exact: data that arrives beyond the limit in the same chunk must not be
    // included, or the speed would be computed from more than was asked for.
    EXPECT_EQ(sample.bytesReceived, 2 * 1024 * 1024);
    // Stopping at the limit means aborting a transfer that is still going, which libcurl reports
    // as an error. The probe must not pass its own abort on as a failure.
    EXPECT_FALSE(sample.errorDescription) << probeText(sample.errorDescription.value_or(QString()));
    EXPECT_TRUE(waitUntil([&] { return hosts->server().bodyBytesSent() > 0; }));
    // Less than the full 64 MiB shows that the server was cut off and did not send the rest to a
    // client that had stopped counting.
    EXPECT_LT(hosts->server().bodyBytesSent(), 64 * 1024 * 1024);
    EXPECT_TRUE(SpeedDiagnosticTexts::bandwidthRow(sample).second.has_value());
}

TEST_F(SpeedDiagnosticProbes, BandwidthStopsAtItsDurationWhenTheStreamIsSlowOrStalled)
{
    // Throttled: the time limit ends it with what arrived, which is a measurement.
    hosts->setTestFile({200, 0ms}, 64 * 1024 * 1024);
    // As used in these tests, the three numbers are the byte count after which the connection
    // breaks, the byte count after which it stalls, and a rate in bytes per second. Here -1 leaves
    // the first two off, and 0 elsewhere leaves the rate free.
    hosts->server().setBodyFaults(fakes::BodyFaults{-1, -1, 1024 * 1024}, 1);
    // At 1 MiB/s about 5 MiB can arrive in 5 s, far below the byte limit, so time decides.
    const BandwidthProbeSample slow = bandwidth(64 * 1024 * 1024, 5s);
    EXPECT_EQ(slow.statusCode, 200);
    EXPECT_GT(slow.bytesReceived, 0);
    EXPECT_LT(slow.bytesReceived, 64 * 1024 * 1024);
    EXPECT_FALSE(slow.errorDescription);

    // Stalled after 100 KB: nothing more arrives, the time limit still ends it.
    hosts->server().setBodyFaults(fakes::BodyFaults{-1, 100 * 1000, 0}, 1);
    // A stalled stream delivers no more data, so a limit checked only when bytes arrive would
    // never fire. This case needs the probe to watch the clock on its own.
    const BandwidthProbeSample stalled = bandwidth(64 * 1024 * 1024, 4s);
    // Lets the server side go, which is still holding the stalled response after the client has
    // left.
    hosts->server().releaseStalls();
    EXPECT_GT(stalled.bytesReceived, 0);
    EXPECT_LE(stalled.bytesReceived, 100 * 1000);
    EXPECT_FALSE(stalled.errorDescription);
    // No error is reported, but 100,000 bytes at most is under the 524,288 that a sample must
    // exceed to count as a measurement.
    EXPECT_EQ(probeText(SpeedDiagnosticTexts::bandwidthRow(stalled).first.value), "instável");
}

TEST_F(SpeedDiagnosticProbes, BandwidthFailuresAndTooLittleData)
{
    // The status decides before the amount of data does: a 404 gives the "did not respond" text
    // and no figure, although its body arrived.
    hosts->setTestFile({404, 0ms}, 1024);
    const MeasuredRow notFound = SpeedDiagnosticTexts::bandwidthRow(bandwidth());
    EXPECT_EQ(probeText(notFound.first.detail), "O servidor de teste não respondeu (HTTP 404).");
    EXPECT_FALSE(notFound.second);

    // The whole (small) file: nothing failed, but too little to measure.
    hosts->setTestFile({200, 0ms}, 256 * 1024);
    EXPECT_EQ(probeText(SpeedDiagnosticTexts::bandwidthRow(bandwidth()).first.value), "instável");

    // A connection that breaks early fails; one that breaks late still measures.
    hosts->setTestFile({200, 0ms}, 8 * 1024 * 1024);
    // The connection breaks after 262,144 bytes, below the measuring threshold of 524,288, so the
    // error is what the row shows.
    hosts->server().setBodyFaults(fakes::BodyFaults{256 * 1024, -1, 0}, 1);
    const MeasuredRow early = SpeedDiagnosticTexts::bandwidthRow(bandwidth());
    EXPECT_EQ(probeText(early.first.value), "falhou");
    EXPECT_TRUE(early.first.detail.startsWith(QStringLiteral("Falha de rede: ")));
    // 600 KiB is 614,400 bytes, above the threshold but below the 2 MiB cap, so the break comes
    // before the probe would stop by itself. The sample keeps its error description, and the row
    // is still built from the bytes that arrived.
    hosts->server().setBodyFaults(fakes::BodyFaults{600 * 1024, -1, 0}, 1);
    const BandwidthProbeSample late = bandwidth();
    EXPECT_EQ(late.bytesReceived, 600 * 1024);
    EXPECT_TRUE(late.errorDescription.has_value());
    EXPECT_TRUE(SpeedDiagnosticTexts::bandwidthRow(late).second.has_value());

    // No server at all: status 0.
    route({"storage.googleapis.com:443:127.0.0.1:1"});
    // Here the sample has no HTTP status at all, and the row must report the server as unavailable
    // and not as a broken download.
    EXPECT_EQ(probeText(SpeedDiagnosticTexts::bandwidthRow(bandwidth()).first.detail),
              "O servidor de teste não respondeu (HTTP 0).");
}

TEST(DiskWriteSpeedProbe, WritesSynchronisesAndLeavesNothingBehind)
{
    QTemporaryDir folder;
    DiskWriteSpeed::Options options;
    options.totalBytes = 8 * 1024 * 1024;
    options.reserveBytes = 0;
    const DiskWriteSpeed::Measurement measured =
        DiskWriteSpeed::measure(folder.path(), QStringLiteral(".kovi-disk-test-A"), options);
    ASSERT_TRUE(measured.bytesPerSecond.has_value()) << probeText(measured.errorDescription.value_or(QString()));
    EXPECT_GT(*measured.bytesPerSecond, 0);
    EXPECT_TRUE(diskTestFiles(folder.path()).isEmpty());
}

TEST(DiskWriteSpeedProbe, AFolderThatCannotTakeTheFileGivesTheFailureText)
{
    QTemporaryDir folder;
    // A plain file passed as the folder: nothing can be created beneath it, whatever rights the
    // test runs with. Missing write permission would not do, since root ignores it.
    QFile plain(folder.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The lambda runs on the spot and copies the platform's measurement into the sample type that
    // the row builder takes.
    const MeasuredRow row = SpeedDiagnosticTexts::diskRow([&] {
        const auto measured = DiskWriteSpeed::measure(plain.fileName(), QStringLiteral(".kovi-disk-test-B"));
        return DiskProbeSample{measured.bytesPerSecond, measured.errorDescription};
    }());
    EXPECT_EQ(probeText(row.first.detail), "Não consegui escrever na pasta: Não foi possível criar o arquivo de teste.");

    // A name that is taken is never written through nor removed.
    QFile taken(folder.filePath(QStringLiteral(".kovi-disk-test-C")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("meu");
    taken.close();
    DiskWriteSpeed::Options options;
    options.reserveBytes = 0;
    options.totalBytes = 1024 * 1024;
    // The probe must create its file exclusively. Opening an existing one would overwrite the
    // three bytes that are read back below, and cleaning up after the failure would delete a file
    // it does not own.
    EXPECT_FALSE(DiskWriteSpeed::measure(folder.path(), QStringLiteral(".kovi-disk-test-C"), options).bytesPerSecond);
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_EQ(taken.readAll(), QByteArray("meu"));
}

// A probe killed mid-write leaves its hidden file; the next run removes it, and
// nothing else that merely looks alike.
TEST(DiskWriteSpeedProbe, TheFileOfAKilledTestIsRemovedByTheNextRun)
{
    QTemporaryDir folder;
    const QString leftover = QStringLiteral(".kovi-disk-test-0F8FAD5B-D9CB-469F-A165-70867728950E");
    // Two near misses for the clean-up. The first has the prefix but no full UUID after it, and
    // the second is a symbolic link with a cut-off one. A clean-up that matched by prefix alone
    // would remove both.
    const QStringList kept{QStringLiteral(".kovi-disk-test-C"), QStringLiteral(".kovi-disk-test-link-0F8FAD5B-D9CB")};
    for (const QString &name : QStringList{leftover, kept.first()}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\xA5'));
    }
    QFile target(folder.filePath(QStringLiteral("alvo")));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    // The link is made separately because the loop above writes only regular files. Its target
    // exists, so following the link would reach a real file.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("alvo")), folder.filePath(kept.last())));

    DiskWriteSpeed::removeLeftoverTestFiles(folder.path());

    // A wider filter than diskTestFiles() uses, so that entries of other kinds, links among them,
    // are listed too. Both lists are sorted because only their contents matter.
    QStringList left = QDir(folder.path()).entryList({QStringLiteral(".kovi-disk-test-*")}, QDir::AllEntries | QDir::Hidden | QDir::System);
    left.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST(DiskWriteSpeedProbe, AFullDiskIsNotFilledFurther)
{
    QTemporaryDir folder;
    const QByteArray mountPoint = QFile::encodeName(folder.path());
    // Mounting needs privileges that a normal test run may lack, hence the skip. The 4 MiB file
    // system makes a nearly full disk without filling the real one.
    if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // No options are passed: the default size and reserve are what 4 MiB cannot satisfy. The small
    // sizes of the other tests would weaken the case.
    const DiskWriteSpeed::Measurement measured =
        DiskWriteSpeed::measure(folder.path(), QStringLiteral(".kovi-disk-test-D"));
    // Listed before the unmount, which takes the tmpfs contents away and shows the empty folder
    // beneath. Listed afterwards, a leftover file would go unnoticed.
    const QStringList left = diskTestFiles(folder.path());
    ::umount(mountPoint.constData());
    EXPECT_FALSE(measured.bytesPerSecond);
    EXPECT_TRUE(measured.errorDescription.value_or(QString()).startsWith(
        QStringLiteral("Não há espaço livre suficiente para o teste")));
    EXPECT_TRUE(left.isEmpty());
}

TEST_F(SpeedDiagnosticProbes, AWholeRunShowsFourRowsAndRecommendsWhatTheFiguresCallFor)
{
    QTemporaryDir destination;
    hosts->setTestFile({200, 0ms}, 64 * 1024 * 1024);
    // Set once ahead of both runs below, since each downloads the test file and has to see the
    // same slow network.
    hosts->server().setBodyFaults(fakes::BodyFaults{-1, -1, 1024 * 1024}, -1);
    SpeedDiagnostic diagnostic(services(destination.path()));
    QList<int> rowsSeen;
    // Notes how many rows exist at each change signal, so the test can tell rows that appear step
    // by step from four delivered together at the end.
    QObject::connect(&diagnostic, &SpeedDiagnostic::changed, [&] { rowsSeen.append(diagnostic.results().size()); });

    diagnostic.runDiagnostic();
    // The call returns with the run under way; the work proceeds while waitUntil() turns the event
    // loop.
    EXPECT_TRUE(diagnostic.isRunning());
    diagnostic.runDiagnostic(); // a second press while it runs does nothing
    ASSERT_TRUE(waitUntil([&] { return !diagnostic.isRunning(); }, 30000));
    // One request for each host shows that the second press neither started a parallel run nor
    // queued another.
    EXPECT_EQ(hosts->driveRequests(), 1);
    EXPECT_EQ(hosts->testFileRequests(), 1);
    EXPECT_EQ(tokens.forced, 0);

    QStringList titles;
    for (const SpeedDiagnosticResult &row : diagnostic.results())
        titles.append(row.title);
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Google Drive"), QStringLiteral("Dropbox"),
                                   QStringLiteral("Velocidade da internet"), QStringLiteral("Disco de destino")}));
    // Rows came one by one.
    EXPECT_TRUE(rowsSeen.contains(1) && rowsSeen.contains(2) && rowsSeen.contains(3));
    EXPECT_TRUE(diskTestFiles(destination.path()).isEmpty());
    ASSERT_TRUE(diagnostic.measuredMBps().has_value());
    // The throttle allows about 1 MiB/s, and 2.5 is the lower bound of the middle network band.
    EXPECT_LT(*diagnostic.measuredMBps(), 2.5);

    // About 1 MiB/s: "Seguro", unless the disk here is slow.
    const TransferPreset expected =
        SpeedDiagnosticTexts::recommendedPreset(*diagnostic.measuredMBps(), diagnostic.measuredDiskMBps());
    // The expected preset is worked out from the run's own figures, because the speed of the disk
    // under the temporary folder is not known beforehand.
    ASSERT_EQ(diagnostic.suggestedPreset(), expected);
    EXPECT_EQ(diagnostic.suggestedPresetText(), TransferPresets::rawValue(expected));
    EXPECT_TRUE(diagnostic.recommendationDetailText().startsWith(QStringLiteral("Com ~")));

    diagnostic.applySuggestedPreset();
    // Applying calls the callback exactly once and withdraws the suggestion, while the measured
    // rows stay on show.
    EXPECT_EQ(applied, QList<TransferPreset>{expected});
    EXPECT_FALSE(diagnostic.suggestedPreset());
    EXPECT_EQ(diagnostic.results().size(), 4);

    // The same figures with that preset in force: no recommendation.
    current = expected;
    diagnostic.runDiagnostic();
    // Old rows are cleared inside the call itself, before the event loop turns, so figures of two
    // runs are never mixed.
    EXPECT_TRUE(diagnostic.results().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !diagnostic.isRunning(); }, 30000));
    // The second run measures afresh, and a disk near a band's edge may call for another preset
    // this time. The check applies only if the figures lead to the same one again.
    if (SpeedDiagnosticTexts::recommendedPreset(*diagnostic.measuredMBps(), diagnostic.measuredDiskMBps()) == expected) {
        EXPECT_FALSE(diagnostic.suggestedPreset());
    }
}

TEST_F(SpeedDiagnosticProbes, SignedOutTheDriveIsNotAskedAndABadNetworkGivesNoRecommendation)
{
    tokens.token.reset();
    hosts->setTestFile({404, 0ms}, 1024);
    QTemporaryDir folder;
    QFile plain(folder.filePath(QStringLiteral("arquivo")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // Three things go wrong at once: no token, a test file that answers 404 and a destination that
    // is a plain file. The run must still go through all its steps and give four rows.
    SpeedDiagnostic diagnostic(services(plain.fileName()));
    diagnostic.runDiagnostic();
    ASSERT_TRUE(waitUntil([&] { return !diagnostic.isRunning(); }, 30000));
    ASSERT_EQ(diagnostic.results().size(), 4);
    EXPECT_EQ(probeText(diagnostic.results().at(0).value), "login");
    // Without a token the Drive row is made locally; no request goes out without authorisation.
    EXPECT_EQ(hosts->driveRequests(), 0);
    EXPECT_EQ(probeText(diagnostic.results().at(2).value), "indisponível");
    EXPECT_EQ(probeText(diagnostic.results().at(3).value), "falhou");
    // No bandwidth figure means no suggestion, even though the table itself would give a preset
    // for a speed of 0.
    EXPECT_FALSE(diagnostic.suggestedPreset());
    EXPECT_FALSE(diagnostic.measuredMBps());
    EXPECT_FALSE(diagnostic.measuredDiskMBps());
}

TEST_F(SpeedDiagnosticProbes, ARunOutlivesItsObjectWithoutTouchingIt)
{
    QTemporaryDir destination;
    hosts->setDrive({200, 300ms});
    auto diagnostic = std::make_unique<SpeedDiagnostic>(services(destination.path()));
    diagnostic->runDiagnostic();
    // Destroyed while the Drive step is pending: the fake holds that answer for 300 ms. The
    // session and token source belong to the fixture and outlive the run.
    diagnostic.reset();
    // The probe in flight ends; what follows it finds no object and stops there.
    EXPECT_TRUE(waitUntil([&] { return hosts->driveRequests() == 1; }, 30000));
    // The condition is never true, so this simply turns the event loop for a full second. It gives
    // a continuation that wrongly went on the time to send its next request before the counts are
    // checked.
    waitUntil([] { return false; }, 1000);
    EXPECT_EQ(hosts->testFileRequests(), 0);
    EXPECT_TRUE(diskTestFiles(destination.path()).isEmpty());
}

}
