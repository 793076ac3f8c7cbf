// The reporter at the end of a program: the hang watchdog ends with the event
// loop, and once the program has closed the reporter nothing reports, from any
// thread, while the program tears down.
#include "foundation/CrashReporter.h"
#include "foundation/HandledErrorReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

constexpr char childFolderVariable[] = "KOVI_REPORTER_END_FOLDER";

bool isHangEvent(const CrashEvent &event)
{
    return !event.exceptions.empty() && event.exceptions.front().type == QLatin1String("App Hanging");
}

}

// Run by the test below in a process of its own: the program's last moments as
// the application lives them. Its event loop ends, then its teardown takes far
// longer than the hang timeout, while a worker keeps reporting handled errors
// through the redaction until the process is gone. The runner's main closes the
// shared reporter after the tests, as the application's main does.
TEST(CrashReporterEndChild, DISABLED_HoldsTeardownWhileAWorkerReports)
{
    const QString folder = qEnvironmentVariable(childFolderVariable);
    ASSERT_FALSE(folder.isEmpty());
    CrashReporterOptions options;
    options.outboxDirectory = folder + QStringLiteral("/Reports");
    options.appHangTimeoutSeconds = 0.2;
    options.beforeSend = [](CrashEvent event) -> std::optional<CrashEvent> {
        for (CrashException &exception : event.exceptions)
            if (exception.value)
                exception.value = HandledErrorReporter::redact(*exception.value);
        return event;
    };
    CrashReporter::shared().start(std::move(options));

    std::thread([] {
        for (;;) {
            HandledErrorReporter::captureMessage(QStringLiteral("Falha ao gravar /home/ana/Documentos/contrato.pdf"),
                                                 ReportLevel::warning);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();

    QTimer::singleShot(300, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // a slow teardown
}

TEST(CrashReporterEnd, ATeardownLongerThanTheHangTimeoutIsNoHangAndAWorkerReportingThroughTheExitHarmsNothing)
{
    QTemporaryDir folder;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childFolderVariable), folder.path());
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=CrashReporterEndChild.DISABLED_HoldsTeardownWhileAWorkerReports")});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString errors = QString::fromUtf8(child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << qPrintable(errors);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(errors);
    EXPECT_FALSE(errors.contains(QLatin1String("QRegularExpression"))) << qPrintable(errors);

    CrashReporterOptions options;
    options.outboxDirectory = folder.path() + QStringLiteral("/Reports");
    CrashReporter reader;
    reader.start(options);
    const std::vector<CrashEvent> events = reader.readOutbox();
    EXPECT_FALSE(events.empty()); // the worker did report while the program ran
    for (const CrashEvent &event : events) {
        EXPECT_FALSE(isHangEvent(event)) << "a teardown was reported as a hang";
        EXPECT_FALSE(event.message.contains(QLatin1String("ana"))) << qPrintable(event.message);
    }
}

TEST(CrashReporterEnd, CloseWaitsForAReportUnderWayAndDropsEveryLaterOne)
{
    QTemporaryDir folder;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    CrashReporterOptions options;
    options.outboxDirectory = folder.path() + QStringLiteral("/Reports");
    options.appHangTimeoutSeconds = 0;
    options.beforeSend = [&entered, released](CrashEvent event) -> std::optional<CrashEvent> {
        entered.set_value();
        released.wait();
        return event;
    };
    CrashReporter reporter;
    reporter.start(std::move(options));

    std::future<QString> underWay = std::async(std::launch::async, [&] { return reporter.captureMessage(QStringLiteral("a")); });
    entered.get_future().wait();
    std::atomic<bool> closed{false};
    std::future<void> closing = std::async(std::launch::async, [&] {
        reporter.close();
        closed = true;
    });
    ASSERT_EQ(closing.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(closed);
    release.set_value();
    closing.get();
    EXPECT_FALSE(underWay.get().isEmpty()); // the report under way was kept whole

    EXPECT_TRUE(reporter.isClosed());
    EXPECT_FALSE(reporter.admit().has_value());
    EXPECT_TRUE(reporter.captureMessage(QStringLiteral("b")).isEmpty());
    reporter.addBreadcrumb({ReportLevel::info, QStringLiteral("depois"), QStringLiteral("fim"), {}, {}});
    EXPECT_TRUE(reporter.breadcrumbs().empty());
    reporter.start({}); // a closed reporter stays closed
    EXPECT_TRUE(reporter.captureMessage(QStringLiteral("c")).isEmpty());
    EXPECT_EQ(reporter.readOutbox().size(), 1u);
}
