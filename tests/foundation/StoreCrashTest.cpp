// A process killed with SIGKILL in the middle of a burst of writes must leave each
// store file as valid JSON, the old content or the new, never a truncated mix. The
// test re-runs this test program as the writing child.
#include "foundation/HistoryPersistenceWriter.h"
#include "foundation/TransferPersistenceStore.h"
#include "StoreTestSupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using namespace kovi::test;

namespace {

const char *childDirVariable = "KOVI_CRASH_WRITER_DIR";

QList<PersistedEntry> historyOf(int count, int round)
{
    QList<PersistedEntry> entries;
    for (int i = 0; i < count; ++i) {
        PersistedEntry entry;
        entry.id = QStringLiteral("%1-%2").arg(round).arg(i);
        entry.name = QStringLiteral("arquivo com um nome bem comprido número %1.mp4").arg(i).repeated(3);
        entry.typeRaw = QStringLiteral("driveDownload");
        entry.statusRaw = QStringLiteral("completed");
        entry.date = QDateTime::currentDateTimeUtc();
        entry.localPath = QStringLiteral("/home/ana/Downloads/") + entry.name;
        entries.append(entry);
    }
    return entries;
}

}

// The child: writes both files as fast as the stores allow until it is killed.
TEST(StoreCrashChild, DISABLED_WritesUntilKilled)
{
    const QString folder = qEnvironmentVariable(childDirVariable);
    ASSERT_FALSE(folder.isEmpty());
    HistoryPersistenceWriter history(folder + QStringLiteral("/history.json"),
                                     folder + QStringLiteral("/history.backup.json"), std::chrono::milliseconds(0));
    TransferPersistenceStore pending(folder + QStringLiteral("/pending_transfers.json"),
                                     {std::chrono::milliseconds(0), std::chrono::milliseconds(5)});
    QList<QUuid> ids;
    for (int i = 0; i < 1000; ++i) {
        PendingTransfer record;
        record.id = QUuid::createUuid();
        record.fileName = QStringLiteral("parte %1.bin").arg(i);
        record.localPath = QStringLiteral("/home/ana/Downloads");
        record.accountEmail = QStringLiteral("ana@example.com");
        record.startedAt = QDateTime::currentDateTimeUtc();
        pending.upsert(record);
        ids.append(record.id);
    }
    for (int round = 0;; ++round) {
        history.enqueue(historyOf(200 + round % 300, round), false);
        pending.updateBytesTransferred(ids[round % ids.size()], round);
        QThread::usleep(200);
    }
}

TEST(StoreCrash, SigkillMidBurstLeavesEveryFileValid)
{
    QTemporaryDir dir;
    const QString primary = dir.filePath(QStringLiteral("history.json"));
    const QString backup = dir.filePath(QStringLiteral("history.backup.json"));
    const QString pendingFile = dir.filePath(QStringLiteral("pending_transfers.json"));

    for (int round = 0; round < 6; ++round) {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childDirVariable), dir.path());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=StoreCrashChild.DISABLED_WritesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted());

        // Wait for this child's own writes (the files change), then kill it at a
        // random moment of its stream of writes.
        const QByteArray before = readFile(pendingFile);
        for (int i = 0; i < 3000 && (readFile(pendingFile) == before || !QFile::exists(backup)); ++i)
            QThread::msleep(5);
        QThread::msleep(QRandomGenerator::global()->bounded(5, 80));
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished(10000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        EXPECT_NO_THROW(PersistedEntries::decode(readFile(primary))) << "round " << round;
        EXPECT_NO_THROW(PersistedEntries::decode(readFile(backup))) << "round " << round;
        QList<PendingTransfer> pending;
        EXPECT_NO_THROW(pending = PendingTransfers::decode(readFile(pendingFile))) << "round " << round;
        EXPECT_FALSE(pending.isEmpty());
        EXPECT_EQ(modeOf(primary), 0600u);
        EXPECT_EQ(modeOf(pendingFile), 0600u);
    }
}
