// What the stores tell the crash and error reporter: the recovery of the history
// from its backup, and failed keyring writes, which name the kind of key but never
// the key (it holds an e-mail address) nor the value.
#include "foundation/CrashReporter.h"
#include "foundation/HistoryStore.h"
#include "foundation/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "MemorySecretBackend.h"
#include "StoreTestSupport.h"
#include "support/EventLoopWait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

class StoreReportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CrashReporter::shared().setRecording(true);
        CrashReporter::shared().clearRecorded();
    }
    void TearDown() override { CrashReporter::shared().setRecording(false); }

    static const CrashEvent *eventWith(const QString &message)
    {
        static std::vector<CrashEvent> events;
        events = CrashReporter::shared().recordedEvents();
        for (const CrashEvent &event : events) {
            if (event.message.contains(message))
                return &event;
        }
        return nullptr;
    }

    QTemporaryDir dir;
};

}

TEST_F(StoreReportsTest, RecoveryFromTheBackupIsReportedWithItsCount)
{
    writeFile(dir.filePath(QStringLiteral("history.json")), "{broken");
    writeFile(dir.filePath(QStringLiteral("history.backup.json")),
              R"([{"id":"A","name":"a","typeRaw":"driveDownload","statusRaw":"completed","date":1},
                  {"id":"B","name":"b","typeRaw":"driveDownload","statusRaw":"completed","date":0}])");
    HistoryStore store(dir.path(), std::chrono::milliseconds(10));
    ASSERT_TRUE(waitUntil([&] { return store.didFinishInitialLoad(); }));
    const CrashEvent *recovered = eventWith(QStringLiteral("Histórico recuperado do backup"));
    ASSERT_NE(recovered, nullptr);
    EXPECT_EQ(recovered->level, ReportLevel::warning);
    EXPECT_EQ(recovered->extras.value(QStringLiteral("count")).toInt(), 2);
}

TEST_F(StoreReportsTest, AFailedKeyringWriteNamesTheKeyTypeOnly)
{
    auto keyring = std::make_shared<MemorySecretBackend::State>();
    keyring->writeFailureCode = 7;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.json")));
    KeychainStore store(std::make_unique<MemorySecretBackend>(keyring), defaults);
    EXPECT_FALSE(store.savePersisted(QStringLiteral("ya29.VALUE"), QStringLiteral("ana@example.com.access_token")).result());

    const std::vector<CrashEvent> events = CrashReporter::shared().recordedEvents();
    ASSERT_EQ(events.size(), 1u);
    const CrashEvent &event = events.front();
    EXPECT_EQ(event.extras.value(QStringLiteral("keyType")).toString(), QStringLiteral("access_token"));
    EXPECT_EQ(event.extras.value(QStringLiteral("operation")).toString(), QStringLiteral("save_persisted"));
    const QByteArray everything = CrashReporter::encodeEvent(event);
    EXPECT_FALSE(everything.contains("ana@example.com"));
    EXPECT_FALSE(everything.contains("VALUE"));
}
