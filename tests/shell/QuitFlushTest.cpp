// The ordered flush before the process ends, in this process against real stores
// and, through signals, in a child process of this test program.
#include "ShellFakes.h"

#include "foundation/PendingTransfer.h"
#include "foundation/PersistedEntry.h"
#include "shell/desktop/TerminationSignals.h"
#include "shell/lifecycle/AppDelegate.h"
#include "shell/lifecycle/TransferResumeCoordinator.h"
#include "support/EventLoopWait.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTextStream>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

using namespace kovi::test;

namespace {

// A file that cannot be opened gives an empty list, just as an empty one may, so callers check the
// size before they look at a record.
QList<PendingTransfer> readPending(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PendingTransfers::decode(file.readAll());
}

}

TEST(QuitFlush, WritesEveryStoreInOrderIncludingAChangeMadeJustBefore)
{
    // Writes are coalesced over an hour: only the flush can have written the files.
    ShellFixture fixture(QDBusConnection(QString()), std::chrono::hours(1));
    // The coordinator and the delegate are built over the fixture's services, whose history and
    // pending store are real while the downloads, uploads and social parts write their calls to
    // the journal.
    TransferResumeCoordinator resume(fixture.services);
    AppDelegate delegate(fixture.services, resume);
    QStringList finished;
    QObject::connect(&delegate, &AppDelegate::flushStepFinished, [&](const QString &step) { finished << step; });
    // The history must have taken in its file before an entry is added: the flush leaves a history
    // alone until its first load is applied, as the next test shows.
    ASSERT_TRUE(waitUntil([&] { return fixture.history.didFinishInitialLoad(); }));
    // The settings file is written behind as well, here only by the flush.
    UserDefaults settings(fixture.path(QStringLiteral("settings.json")),
                          UserDefaultsTimings{std::chrono::hours(1), std::chrono::hours(1)});
    // This is assigned after the delegate was built, so the "preferences.flush" entry expected
    // below also proves that the delegate looks at the services when it flushes, not when it is
    // constructed.
    fixture.services.flushPreferences = [&] {
        fixture.journal.add(QStringLiteral("preferences.flush"));
        settings.flushSynchronously();
    };

    // Three changes are made right before the flush, one for each file that is read back at the
    // end.
    const PendingTransfer record = pendingRecord(QStringLiteral("relatório.pdf"), PendingTransfer::PendingStatus::waiting);
    fixture.pendingStore.upsert(record);
    fixture.history.add(QStringLiteral("filme.mkv"), EntryType::driveDownload(), EntryStatus::completed);
    settings.setString(QStringLiteral("kovi.downloadFolder"), QStringLiteral("/home/ana/Vídeos"));
    // Neither file exists yet, which rules out that the upsert or the setting wrote through at
    // once and makes the later checks speak for the flush.
    EXPECT_FALSE(QFile::exists(fixture.path(QStringLiteral("pending_transfers.json"))));
    EXPECT_FALSE(QFile::exists(settings.filePath()));

    delegate.flushBeforeTermination();

    // The order matters: transfers are checkpointed before the pending records are written, and
    // child processes are stopped last.
    EXPECT_EQ(finished, (QStringList{QStringLiteral("downloads"), QStringLiteral("uploads"), QStringLiteral("pending"),
                                     QStringLiteral("social"), QStringLiteral("history"), QStringLiteral("statuses"),
                                     QStringLiteral("preferences"), QStringLiteral("children")}));
    // Eight steps leave seven entries here: "pending" and "history" go to real stores and journal
    // nothing, while "children" journals two stops, social before tools.
    EXPECT_EQ(fixture.journal.entries(),
              (QStringList{QStringLiteral("downloads.checkpoint"), QStringLiteral("uploads.checkpoint"),
                           QStringLiteral("social.flush"), QStringLiteral("statuses.flush"),
                           QStringLiteral("preferences.flush"), QStringLiteral("social.stopChildren"),
                           QStringLiteral("tools.stopChildren")}));
    const QList<PendingTransfer> written = readPending(fixture.path(QStringLiteral("pending_transfers.json")));
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(written.first().id, record.id);
    // The history and the settings are read from disk and not through their stores, which would
    // answer from memory even if nothing had been written.
    QFile history(fixture.path(QStringLiteral("history.json")));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    EXPECT_TRUE(history.readAll().contains("filme.mkv"));
    QFile settingsFile(settings.filePath());
    ASSERT_TRUE(settingsFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(settingsFile.readAll()).contains(QStringLiteral("/home/ana/Vídeos")));
}

TEST(QuitFlush, AHistoryNeverReadIsNeverOverwritten)
{
    QTemporaryDir folder;
    // The text is valid JSON, but its one object is no usable entry. A store that wrote back the
    // entries it understood, or an empty list, would not give these bytes again.
    const QByteArray original = R"([{"id":"not a valid entry"}])";
    {
        // The inner scope closes the file, so the bytes are on disk before the store below starts
        // to read it.
        QFile file(folder.filePath(QStringLiteral("history.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    ShellFixture fixture;
    // A store over the folder above whose load has not been applied when quit comes.
    HistoryStore history(folder.path());
    // The fixture's own history is replaced before the delegate exists, so the flush meets the
    // store that is still loading.
    fixture.services.history = &history;
    TransferResumeCoordinator resume(fixture.services);
    AppDelegate delegate(fixture.services, resume);
    // No event is processed before the flush, so the load's result is not applied yet.
    ASSERT_FALSE(history.didFinishInitialLoad());
    delegate.flushBeforeTermination();
    QFile file(folder.filePath(QStringLiteral("history.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), original);
}

// The child side of the signal tests: a flush with a slow first step, driven by
// the parent through standard input. Run only when the parent starts it.
TEST(DISABLED_QuitFlushChild, RunsUntilATerminationSignal)
{
    // The parent passes its folder in the environment. Without it the child stops here instead of
    // writing its records to some other place.
    const QString folder = qEnvironmentVariable("KOVI_FLUSH_CHILD_FOLDER");
    ASSERT_FALSE(folder.isEmpty());
    ShellFixture fixture(QDBusConnection(QString()), std::chrono::hours(1));
    // The stores of this child live in the parent's folder.
    TransferPersistenceStore store(folder + QStringLiteral("/pending_transfers.json"),
                                   TransferPersistenceTimings{std::chrono::hours(1), std::chrono::seconds(2)});
    // The delay of an hour on this store means that the records the parent finds were put there by
    // the flush.
    fixture.services.pendingTransfers = &store;
    TransferResumeCoordinator resume(fixture.services);
    AppDelegate delegate(fixture.services, resume);
    // The first flush step waits until the parent says "go" (after it has sent
    // its second signal), so that signal arrives in the middle of the flush.
    fixture.downloads.onCheckpoint = [] {
        // endl flushes the pipe, otherwise the parent could wait for a word still held in this
        // process's buffer.
        std::cout << "flushing" << std::endl;
        std::string line;
        // The read blocks the main thread inside the flush. It also returns at end of input, so a
        // parent that closes the channel does not leave the child hanging.
        std::getline(std::cin, line);
    };
    TerminationSignals signalBridge;
    ASSERT_TRUE(signalBridge.isInstalled());
    int signals = 0;
    // quit() just asks the event loop to end; the flush itself hangs on aboutToQuit below.
    QObject::connect(&signalBridge, &TerminationSignals::terminationRequested, [&](int) {
        ++signals;
        QCoreApplication::quit();
    });
    // Qt emits aboutToQuit before exec() returns, so the "flushed after" line is printed once the
    // flush is over.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::flushBeforeTermination);

    for (int i = 0; i < 50; ++i)
        store.upsert(pendingRecord(QStringLiteral("arquivo-%1.bin").arg(i), PendingTransfer::PendingStatus::waiting));
    // Announced last, when the signals are caught and all 50 records are in the store. A signal
    // sent earlier could end the process by its default action.
    std::cout << "ready" << std::endl;
    QCoreApplication::exec();
    std::cout << "flushed after " << signals << " signal(s)" << std::endl;
}

TEST(QuitFlush, TerminationSignalsRunTheFlushAndASecondSignalCorruptsNothing)
{
    struct Case {
        const char *name;
        int first;
        bool secondDuringFlush;
    };
    for (const Case &c : {Case{"SIGTERM", SIGTERM, false}, Case{"SIGINT", SIGINT, false}, Case{"SIGHUP", SIGHUP, false},
                          Case{"SIGTERM twice", SIGTERM, true}}) {
        QTemporaryDir folder;
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KOVI_FLUSH_CHILD_FOLDER"), folder.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is this same program, restricted by the filter to the disabled test above. Its
        // standard output serves as the channel to the parent, while its errors pass straight
        // through.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=DISABLED_QuitFlushChild.*")});
        ASSERT_TRUE(child.waitForStarted()) << c.name;
        QByteArray output;
        // Output is collected across calls, as a pipe may deliver a word in pieces or several
        // lines in one read.
        const auto waitFor = [&](const QByteArray &line) {
            return waitUntil([&] {
                output += child.readAllStandardOutput();
                return output.contains(line);
            }, 60000);
        };
        ASSERT_TRUE(waitFor("ready")) << c.name << output.toStdString();
        ::kill(pid_t(child.processId()), c.first);
        // From here the child is blocked in its first flush step, so a second SIGTERM is certain
        // to arrive before the stores are written.
        ASSERT_TRUE(waitFor("flushing")) << c.name;
        if (c.secondDuringFlush)
            ::kill(pid_t(child.processId()), SIGTERM);
        // Sent in every case, with or without a second signal, since the child waits for a line
        // each time.
        child.write("go\n");
        child.closeWriteChannel();
        ASSERT_TRUE(child.waitForFinished(60000)) << c.name;
        // Takes what the child printed after the last wait, including its closing line.
        output += child.readAllStandardOutput();

        // A process killed by the signal would report a crash exit. Code 0 further says that the
        // child's own assertions held, because gtest returns another code on failure.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << c.name;
        EXPECT_EQ(child.exitCode(), 0) << c.name << output.toStdString();
        EXPECT_TRUE(output.contains("flushed after")) << c.name;
        const QList<PendingTransfer> written = readPending(folder.filePath(QStringLiteral("pending_transfers.json")));
        EXPECT_EQ(written.size(), 50) << c.name;
    }
}
