/*
 * Drives a crash reporter through its public calls and checks what ends up on disk: most tests
 * start one on a throwaway folder, capture something and decode it again with readOutbox(), so
 * writing and reading are covered together. Options have to be complete before the start, because
 * they are handed over there. Users, breadcrumbs and a replaced clock are set on the running
 * reporter, before the capture that should pick them up. Each test owns its reporter, so nothing
 * carries over except through the default caches folder, which its test empties itself.
 */
#include "foundation/CrashReporter.h"

#include "foundation/AppFolders.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

namespace {

// Members are destroyed in reverse order, so the reporter goes before the temporary folder it
// writes to. Swapping the two fields would delete the folder under a live reporter.
struct OutboxReporter {
    QTemporaryDir folder;
    CrashReporter reporter;

    explicit OutboxReporter(CrashReporterOptions options = {})
    {
        // Overwrites whatever directory the caller put in the options. The subfolder does not
        // exist at this point: QTemporaryDir makes only its parent.
        options.outboxDirectory = folder.path() + QStringLiteral("/Reports");
        reporter.start(std::move(options));
    }

    // Looks at the directory without asking the reporter, which lets a test check the number and
    // the mode of the files themselves. It returns bare names, so callers prepend the folder.
    QStringList files() const
    {
        return QDir(folder.path() + QStringLiteral("/Reports")).entryList({QStringLiteral("*.json")}, QDir::Files,
                                                                          QDir::Name);
    }
};

}

TEST(CrashReporter, MessageEventsGoToTheOutboxWithScopeUserAndBreadcrumbs)
{
    OutboxReporter outbox;
    CrashReporter &reporter = outbox.reporter;
    reporter.setUser(QStringLiteral("3f2a9c0d1e4b"));
    // User and breadcrumb are stored on the reporter ahead of the capture, while extras, level and
    // fingerprint come from the callback. The event must show both sources merged.
    reporter.addBreadcrumb({ReportLevel::info, QStringLiteral("disk"), QStringLiteral("Disco cheio"), {}, {}});
    const QString id = reporter.captureMessage(QStringLiteral("Handled application error: X y 1"), [](CrashScope &scope) {
        scope.setExtras({{QStringLiteral("status"), 404}, {QStringLiteral("step"), QStringLiteral("list")}});
        scope.setLevel(ReportLevel::warning);
        scope.setFingerprint({QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("list")});
    });
    // The anchors demand exactly 32 lowercase hex digits; a UUID written with dashes has 36
    // characters and would fail.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(id).hasMatch()) << id.toStdString();

    const QStringList files = outbox.files();
    ASSERT_EQ(files.size(), 1);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(outbox.folder.path() + QStringLiteral("/Reports/") + files.first()).constData(),
                     &status),
              0);
    // The mask removes the file type bits: a regular file's 0100600 becomes 0600. Reports hold
    // user data, so group and others get no access.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    const auto events = reporter.readOutbox();
    // Asserted rather than expected, since front() on an empty container is undefined.
    ASSERT_EQ(events.size(), 1u);
    const CrashEvent &event = events.front();
    EXPECT_EQ(event.eventId, id);
    EXPECT_EQ(reporter.lastEventId(), id);
    EXPECT_EQ(event.type, QStringLiteral("event"));
    // Nothing here sets an environment, so this pins the default of the options.
    EXPECT_EQ(event.environment, QStringLiteral("production"));
    EXPECT_EQ(event.level, ReportLevel::warning);
    EXPECT_EQ(event.message, QStringLiteral("Handled application error: X y 1"));
    EXPECT_EQ(event.extras.value(QStringLiteral("status")).toInt(), 404);
    EXPECT_EQ(event.fingerprint, (QStringList{QStringLiteral("X"), QStringLiteral("1"), QStringLiteral("list")}));
    ASSERT_TRUE(event.user.has_value());
    EXPECT_EQ(event.user->id, QStringLiteral("3f2a9c0d1e4b"));
    ASSERT_EQ(event.breadcrumbs.size(), 1u);
    EXPECT_EQ(event.breadcrumbs.front().category, QStringLiteral("disk"));
    EXPECT_EQ(event.breadcrumbs.front().message, QStringLiteral("Disco cheio"));
}

TEST(CrashReporter, OutboxLivesInTheCachesFolderByDefault)
{
    CrashReporter reporter;
    reporter.start({});
    EXPECT_EQ(reporter.outboxDirectory(), AppFolders::cachesDirectory() + QStringLiteral("/Reports"));
    reporter.captureMessage(QStringLiteral("x"));
    EXPECT_EQ(reporter.readOutbox().size(), 1u);
    // This folder outlives the test. A report left in it would be counted by the next run, which
    // expects exactly one.
    QDir(reporter.outboxDirectory()).removeRecursively();
}

TEST(CrashReporter, EventFilterCanRewriteOrDropEvents)
{
    CrashReporterOptions options;
    int filtered = 0;
    // The event arrives by value, so the filter edits its own copy and only what it returns is
    // stored. The counter is captured by reference and therefore stays readable after the options
    // have been copied into the reporter.
    options.beforeSend = [&](CrashEvent event) -> std::optional<CrashEvent> {
        ++filtered;
        if (event.message.contains(QStringLiteral("drop")))
            return std::nullopt;
        event.extras.remove(QStringLiteral("secret"));
        return event;
    };
    OutboxReporter outbox(options);
    // A dropped event yields an empty id and leaves the last event id unset, so a caller cannot
    // quote a report that does not exist.
    EXPECT_TRUE(outbox.reporter.captureMessage(QStringLiteral("please drop")).isEmpty());
    EXPECT_FALSE(outbox.reporter.lastEventId().has_value());
    outbox.reporter.captureMessage(QStringLiteral("keep"), [](CrashScope &scope) {
        scope.setExtra(QStringLiteral("secret"), QStringLiteral("s"));
        scope.setExtra(QStringLiteral("count"), 2);
    });
    // The dropped message counts too: two calls of the filter, one stored event.
    EXPECT_EQ(filtered, 2);
    const auto events = outbox.reporter.readOutbox();
    ASSERT_EQ(events.size(), 1u);
    // Compares the whole map, so a surviving "secret" fails, and so would any extra added by the
    // reporter itself.
    EXPECT_EQ(events.front().extras, (QVariantMap{{QStringLiteral("count"), 2}}));
}

TEST(CrashReporter, NothingIsKeptBeforeStartOutsideRecording)
{
    CrashReporter reporter;
    EXPECT_TRUE(reporter.captureMessage(QStringLiteral("x")).isEmpty());
    // Recording keeps events in memory without a start. The message "x" sent earlier is not kept
    // for later, so the list holds "y" alone.
    reporter.setRecording(true);
    EXPECT_FALSE(reporter.captureMessage(QStringLiteral("y")).isEmpty());
    ASSERT_EQ(reporter.recordedEvents().size(), 1u);
    EXPECT_EQ(reporter.recordedEvents().front().message, QStringLiteral("y"));
}

TEST(CrashReporter, TransactionIsSentOnceWithItsMeasurement)
{
    double now = 10;
    CrashReporterOptions options;
    options.appHangTimeoutSeconds = 0; // nothing else reads the fake clock
    OutboxReporter outbox(options);
    // Has to come before startTransaction(), which should read 10 as its start. At finish() the
    // clock says 11.5, giving a duration of 1.5. The variable is declared before the reporter and
    // so outlives the lambda's reference to it.
    outbox.reporter.setUptimeSourceForTesting([&] { return now; });
    auto transaction = outbox.reporter.startTransaction(QStringLiteral("app.launch"), QStringLiteral("ui.load"));
    now = 11.5;
    transaction->setMeasurement(QStringLiteral("time_to_first_frame"), 1.5);
    transaction->finish();
    // The second call must do nothing; otherwise the outbox would hold two events.
    transaction->finish();
    const auto events = outbox.reporter.readOutbox();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().type, QStringLiteral("transaction"));
    EXPECT_EQ(events.front().transactionName, QStringLiteral("app.launch"));
    EXPECT_EQ(events.front().transactionOperation, QStringLiteral("ui.load"));
    EXPECT_DOUBLE_EQ(events.front().durationSeconds, 1.5);
    EXPECT_DOUBLE_EQ(events.front().measurements.value(QStringLiteral("time_to_first_frame")).toDouble(), 1.5);
}

TEST(CrashReporter, OutboxAndBreadcrumbsStayBounded)
{
    CrashReporterOptions options;
    options.maxOutboxEvents = 3;
    options.maxBreadcrumbs = 2;
    OutboxReporter outbox(options);
    // With room for two, breadcrumbs 0 to 3 leave 2 and 3. The messages 0 to 4 below leave 2, 3
    // and 4 in an outbox of three. In both the oldest go first, and reading returns the oldest
    // survivor at the front.
    for (int i = 0; i < 4; ++i)
        outbox.reporter.addBreadcrumb({ReportLevel::info, QStringLiteral("c"), QString::number(i), {}, {}});
    for (int i = 0; i < 5; ++i)
        outbox.reporter.captureMessage(QString::number(i));
    const auto events = outbox.reporter.readOutbox();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events.front().message, QStringLiteral("2"));
    EXPECT_EQ(events.back().message, QStringLiteral("4"));
    ASSERT_EQ(events.back().breadcrumbs.size(), 2u);
    EXPECT_EQ(events.back().breadcrumbs.front().message, QStringLiteral("2"));
}

TEST(CrashReporter, ReportsTheUserWroteOutliveTheBoundOnKeptEvents)
{
    CrashReporterOptions options;
    options.maxOutboxEvents = 2;
    OutboxReporter outbox(options);
    // Captured first, so plain oldest-first removal would discard it before any message.
    const QString report = outbox.reporter.captureFeedback(QStringLiteral("relato"), QString());
    for (int i = 0; i < 5; ++i)
        outbox.reporter.captureMessage(QString::number(i));
    QStringList kept;
    for (const CrashEvent &event : outbox.reporter.readOutbox())
        kept.append(event.type == QStringLiteral("feedback") ? event.eventId : event.message);
    // Three events remain under a bound of two: the feedback does not use up a place, or only
    // message 4 would be left beside it.
    EXPECT_EQ(kept, (QStringList{report, QStringLiteral("3"), QStringLiteral("4")}));
}

TEST(CrashReporter, AnEventTheOutboxCouldNotKeepIsNotReportedAsKept)
{
    OutboxReporter outbox;
    const QString reports = outbox.folder.path() + QStringLiteral("/Reports");
    QDir(reports).removeRecursively();
    {
        // A plain file now has the directory's name, so no report can be created below it, even by
        // a user whom permission bits would not stop. The inner scope closes the file before the
        // capture.
        QFile blocker(reports);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(outbox.reporter.captureFeedback(QStringLiteral("relato"), QString()).isEmpty());
    EXPECT_FALSE(outbox.reporter.lastEventId().has_value());
}

TEST(CrashReporter, FeedbackCarriesItsAttachment)
{
    OutboxReporter outbox;
    const QString id = outbox.reporter.captureFeedback(QStringLiteral("Não baixa"), QStringLiteral("abc"),
                                                       QStringLiteral("relatorio-tecnico.txt"), "linha 1\nlinha 2");
    const auto events = outbox.reporter.readOutbox();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().eventId, id);
    EXPECT_EQ(events.front().type, QStringLiteral("feedback"));
    // The associated id is passed through as given; no event called "abc" has to exist.
    EXPECT_EQ(events.front().associatedEventId, QStringLiteral("abc"));
    EXPECT_EQ(events.front().attachmentName, QStringLiteral("relatorio-tecnico.txt"));
    EXPECT_EQ(events.front().attachment, QByteArray("linha 1\nlinha 2"));
}

TEST(CrashReporter, UnreadableOutboxFilesAreSkipped)
{
    OutboxReporter outbox;
    outbox.reporter.captureMessage(QStringLiteral("ok"));
    // Has the suffix of a real report, so its content must be what gets it skipped.
    QFile broken(outbox.folder.path() + QStringLiteral("/Reports/00000000000000-broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("{not json");
    // QFile buffers writes; closing puts the bytes on disk before the outbox is read.
    broken.close();
    const auto events = outbox.reporter.readOutbox();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().message, QStringLiteral("ok"));
}

TEST(CrashReporter, MainThreadHangIsReportedOnceUnlessTrackingIsPaused)
{
    CrashReporterOptions options;
    options.appHangTimeoutSeconds = 0.5;
    OutboxReporter outbox(options);
    // Reads the outbox afresh on each call and counts by the type of the first exception, so other
    // events do not disturb the result.
    auto hangEvents = [&] {
        int count = 0;
        for (const CrashEvent &event : outbox.reporter.readOutbox())
            if (!event.exceptions.empty() && event.exceptions.front().type == QStringLiteral("App Hanging"))
                ++count;
        return count;
    };

    // The sleep below is more than twice the 500 ms limit, long enough to be reported if pausing
    // had no effect.
    outbox.reporter.pauseAppHangTracking();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200)); // the main thread does not answer
    QCoreApplication::processEvents();
    EXPECT_EQ(hangEvents(), 0);

    outbox.reporter.resumeAppHangTracking();
    // Five times the limit, so a reporter that fired once per elapsed timeout would produce
    // several events.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    QCoreApplication::processEvents();
    // The report may reach the disk a little after the main thread wakes, hence the wait of up to
    // three seconds.
    ASSERT_TRUE(kovi::test::waitUntil([&] { return hangEvents() >= 1; }, 3000));
    EXPECT_EQ(hangEvents(), 1); // one report per hang, however long it lasts
    const auto events = outbox.reporter.readOutbox();
    // The text gives the configured limit, 0.5 s as 500 ms, not the 2500 ms that passed.
    EXPECT_EQ(events.front().message, QStringLiteral("App hanging for at least 500 ms."));
}
