/*
 * Checks where durations and the first-frame time end up: in the Qt log, in the breadcrumbs and in
 * the recorded events. The fixture resets the static state of PerformanceMetrics around each test
 * and replaces its clock with the `uptime` field, so elapsed times are exact numbers chosen by the
 * test. A message handler copies the lines of one logging category into `capturedLines`, and the
 * tests compare that list whole and in order.
 */
#include "ReporterFixture.h"

#include "foundation/PerformanceMetrics.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

// Global because a Qt message handler is a plain function pointer and cannot capture the fixture.
QStringList capturedLines;

void captureLog(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category pointer may be null, and going through QByteArray compares the text rather than
    // the addresses. The handler does not forward to the previous one, so messages of other
    // categories are dropped while a test runs.
    if (context.category && QByteArray(context.category) == "com.brenvald.KoviRadurevava.performance")
        capturedLines.append(message);
}

class PerformanceMetricsTest : public kovi::test::ReporterFixture {
protected:
    void SetUp() override
    {
        ReporterFixture::SetUp();
        PerformanceMetrics::resetForTesting();
        // Reads `uptime` at the moment of each call, so a test moves time by adding to the field.
        // The lambda holds `this`, which is why TearDown has to replace it before the fixture is
        // destroyed.
        PerformanceMetrics::setUptimeSourceForTesting([this] { return uptime; });
        capturedLines.clear();
        previousHandler = qInstallMessageHandler(captureLog);
    }
    void TearDown() override
    {
        qInstallMessageHandler(previousHandler);
        PerformanceMetrics::setUptimeSourceForTesting({});
        PerformanceMetrics::resetForTesting();
        ReporterFixture::TearDown();
    }

    QStringList breadcrumbMessages() const
    {
        QStringList messages;
        // Category and level are checked on the way, so comparing the returned texts covers them
        // too. A crumb without a message becomes an empty string and still takes its place in the
        // list.
        for (const CrashBreadcrumb &crumb : breadcrumbs()) {
            EXPECT_EQ(crumb.category, QStringLiteral("performance"));
            EXPECT_EQ(crumb.level, ReportLevel::info);
            messages.append(crumb.message.value_or(QString()));
        }
        return messages;
    }

    double uptime = 500.0;
    QtMessageHandler previousHandler = nullptr;
};

}

TEST_F(PerformanceMetricsTest, LogsEveryDurationAndLeavesBreadcrumbsFromATenthOfASecond)
{
    // Milliseconds are cut, not rounded: 0.0999 s is 99.9 ms and is logged as 99.
    PerformanceMetrics::logDuration(QStringLiteral("history.load"), 0.0123, 250);
    PerformanceMetrics::logDuration(QStringLiteral("tool.warmup.yt-dlp"), 0.25);
    PerformanceMetrics::logDuration(QStringLiteral("history.persist"), 0.1, 3);
    PerformanceMetrics::logDuration(QStringLiteral("thumbnail.decode.disk"), 0.0999);
    PerformanceMetrics::logDuration(QStringLiteral("sync maria@example.com"), 1.5);

    EXPECT_EQ(capturedLines, (QStringList{QStringLiteral("history.load: 12 ms, 250 items"),
                                          QStringLiteral("tool.warmup.yt-dlp: 250 ms"),
                                          QStringLiteral("history.persist: 100 ms, 3 items"),
                                          QStringLiteral("thumbnail.decode.disk: 99 ms"),
                                          QStringLiteral("sync maria@example.com: 1500 ms")}));
    // The threshold is inclusive: 0.1 s leaves a breadcrumb and 0.0999 s does not. The address is
    // masked here, unlike in the log line.
    EXPECT_EQ(breadcrumbMessages(), (QStringList{QStringLiteral("tool.warmup.yt-dlp: 250 ms"),
                                                 QStringLiteral("history.persist: 100 ms, 3 items"),
                                                 QStringLiteral("sync <email>: 1500 ms")}));
}

TEST_F(PerformanceMetricsTest, LaunchTransactionMeasuresTheFirstFrameOnce)
{
    PerformanceMetrics::beginLaunchTransaction();
    uptime += 0.75;
    PerformanceMetrics::beginLaunchTransaction(); // a second call starts nothing
    uptime += 0.5;
    // Time counts from the first begin call: 0.75 + 0.5 = 1.25 s. Had the second call restarted
    // the measurement, the result would be 0.5.
    PerformanceMetrics::markFirstFrameRendered();
    uptime += 3;
    PerformanceMetrics::markFirstFrameRendered();

    const auto recorded = events();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].type, QStringLiteral("transaction"));
    EXPECT_EQ(recorded[0].transactionName, QStringLiteral("app.launch"));
    EXPECT_EQ(recorded[0].transactionOperation, QStringLiteral("ui.load"));
    EXPECT_DOUBLE_EQ(recorded[0].measurements.value(QStringLiteral("time_to_first_frame")).toDouble(), 1.25);
    EXPECT_EQ(capturedLines, QStringList{QStringLiteral("First frame rendered in 1.250000 seconds")});
    EXPECT_EQ(breadcrumbMessages(), QStringList{QStringLiteral("First frame rendered in 1250 ms")});

    // After the first frame nothing can reopen the launch transaction.
    PerformanceMetrics::beginLaunchTransaction();
    PerformanceMetrics::markFirstFrameRendered();
    EXPECT_EQ(events().size(), 1u);
}

TEST_F(PerformanceMetricsTest, FirstFrameWithoutALaunchTransactionStillLogs)
{
    // The clock stands at 500 here, so the zero below shows that a missing start time is not
    // replaced by the raw uptime.
    PerformanceMetrics::markFirstFrameRendered();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(capturedLines, QStringList{QStringLiteral("First frame rendered in 0.000000 seconds")});
    EXPECT_EQ(breadcrumbMessages(), QStringList{QStringLiteral("First frame rendered in 0 ms")});
}
