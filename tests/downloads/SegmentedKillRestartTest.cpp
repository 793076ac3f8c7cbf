#include "downloads/engine/SegmentManifest.h"
#include "downloads/engine/SegmentedByteRange.h"
#include "fakes/FakeByteHost.h"
#include "platform/http/UrlPolicy.h"
#include "support/BuiltPrograms.h"
#include "support/EventLoopWait.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {

// Bytes the server was asked for, from the "Range" headers of its log after
// `from` (the one-byte probes included).
std::int64_t bytesAskedFor(const std::vector<fakes::RecordedRequest> &requests, std::size_t from)
{
    std::int64_t total = 0;
    for (std::size_t i = from; i < requests.size(); ++i) {
        const std::string range = requests[i].header("Range");
        long long start = 0;
        long long end = 0;
        if (std::sscanf(range.c_str(), "bytes=%lld-%lld", &start, &end) == 2)
            total += end - start + 1;
    }
    return total;
}

} // namespace

// The command-line engine killed outright in the middle of a download, then run
// again: the finished parts are not fetched again and the file is byte-exact.
TEST(SegmentedKillRestartTest, AKilledDownloadResumesFromItsFinishedParts)
{
    fakes::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto content = fakes::patternBytes(4 * 1024 * 1024 + 11, 77);
    fakes::FakeByteHost host{server, content};
    const auto cut = SegmentedByteRange::split(content->size(), segmentedPartSize);
    ASSERT_EQ(cut.size(), 2u);
    // The second part crawls, so the first is done while the second is in flight.
    fakes::FaultRule slow;
    slow.match.rangeStart = cut[1].start;
    slow.times = -1;
    slow.action.bodyFaults.bytesPerSecond = 256 * 1024;
    server.addFault(slow);

    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("grande.bin"));
    const QString working = dir.filePath(QStringLiteral(".kovi_parts/") + partsDirectoryName(destination));
    const QStringList arguments{QStringLiteral("--md5"), QString::fromStdString(content->md5Hex()),
                                QString::fromStdString(server.baseUrl() + "/grande.bin"), destination};
    const QString program = QString::fromStdString(kovi::test::builtProgram("segmented_download"));

    QProcess first;
    first.start(program, arguments);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(kovi::test::waitUntil(
        [&] { return QFileInfo(working + QStringLiteral("/part-0")).size() == cut[0].length(); }, 60000));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished());
    EXPECT_FALSE(QFileInfo::exists(destination));

    server.clearFaults();
    const std::size_t before = server.requests().size();
    QProcess second;
    second.start(program, arguments);
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(kovi::test::readFile(destination) == QByteArray::fromStdString(content->readAll()));
    // Only the part that was in flight (and the probe's byte) was asked for again.
    EXPECT_EQ(bytesAskedFor(server.requests(), before), cut[1].length() + 1);
    EXPECT_FALSE(QFileInfo::exists(working));
    server.stop();
}
