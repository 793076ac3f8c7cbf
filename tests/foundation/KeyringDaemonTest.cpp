// The keychain store against a real gnome-keyring-daemon on a private session bus
// that each test starts and stops itself.
#include "foundation/KeychainStore.h"
#include "foundation/UserDefaults.h"
#include "platform/LibsecretBackend.h"
#include "support/KeyringDaemon.h"
#include "support/PrivateSessionBus.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

const QString secretsService = QStringLiteral("org.freedesktop.secrets");
const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
const QString secretsInterface = QStringLiteral("org.freedesktop.Secret.Service");

class KeyringDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
        // libsecret talks to the session bus that the environment names.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        connection = bus.connect(QStringLiteral("keyring-test"));
        ASSERT_TRUE(connection.isConnected());
    }

    void TearDown() override { QDBusConnection::disconnectFromBus(QStringLiteral("keyring-test")); }

    // The default collection, once the daemon has created it.
    QString waitForDefaultCollection() { return keyring.waitForDefaultCollection(connection); }

    // Item paths that match `key`: (unlocked, locked).
    std::pair<QStringList, QStringList> search(const QString &key)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(secretsService, secretsPath, secretsInterface,
                                                           QStringLiteral("SearchItems"));
        using Attributes = QMap<QString, QString>;
        qDBusRegisterMetaType<Attributes>();
        call << QVariant::fromValue(Attributes{{QStringLiteral("account"), key}});
        const QDBusMessage reply = connection.call(call);
        auto paths = [](const QVariant &value) {
            QStringList list;
            for (const QDBusObjectPath &path : qdbus_cast<QList<QDBusObjectPath>>(value))
                list << path.path();
            return list;
        };
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
            return {};
        return {paths(reply.arguments().at(0)), paths(reply.arguments().at(1))};
    }

    std::unique_ptr<KeychainStore> freshStore()
    {
        return std::make_unique<KeychainStore>(std::make_unique<LibsecretBackend>(), defaults);
    }

    QString secretTool(const QStringList &arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(bus.environment());
        tool.start(QStringLiteral("secret-tool"), arguments);
        if (!tool.waitForFinished(10000))
            return QStringLiteral("<secret-tool did not finish>");
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

#define START_KEYRING_OR_SKIP()                                                                                   \
    do {                                                                                                          \
        if (!keyring.start())                                                                                     \
            GTEST_SKIP() << keyring.failure().toStdString();                                                      \
        ASSERT_FALSE(waitForDefaultCollection().isEmpty()) << keyring.failure().toStdString();                    \
    } while (false)

    PrivateSessionBus bus;
    QDBusConnection connection{QString()};
    QTemporaryDir settingsDir;
    UserDefaults defaults{settingsDir.filePath(QStringLiteral("defaults.json"))};
    KeyringDaemon keyring{bus};
};

}

TEST_F(KeyringDaemonTest, StoresReadsReplacesAndDeletesRealItems)
{
    START_KEYRING_OR_SKIP();
    const QString key = QStringLiteral("ana@example.com.refresh_token");
    auto writer = freshStore();
    ASSERT_TRUE(writer->savePersisted(QStringLiteral("1//first-token"), key).result());

    // Another process sees one item of our schema with the key in "account".
    EXPECT_EQ(secretTool({QStringLiteral("lookup"), QStringLiteral("xdg:schema"),
                          QStringLiteral("com.brenvald.KoviRadurevavaV2"), QStringLiteral("account"), key}),
              QStringLiteral("1//first-token"));

    EXPECT_EQ(freshStore()->read(key).valueIfFound(), QStringLiteral("1//first-token"));
    ASSERT_TRUE(writer->savePersisted(QStringLiteral("1//second-token ✓"), key).result());
    EXPECT_EQ(freshStore()->read(key).valueIfFound(), QStringLiteral("1//second-token ✓"));
    EXPECT_EQ(search(key).first.size(), 1); // replaced, not added

    for (const char *suffix : {".access_token", ".token_expiry"})
        ASSERT_TRUE(writer->savePersisted(QStringLiteral("v"), QStringLiteral("ana@example.com") + QLatin1String(suffix))
                        .result());
    ASSERT_TRUE(writer->savePersisted(QStringLiteral("keep"), QStringLiteral("bia@example.com.access_token")).result());
    writer->deleteTokens(QStringLiteral("ana@example.com"));
    writer->queue().sync([] {});
    auto reader = freshStore();
    EXPECT_TRUE(reader->read(key).notFound());
    EXPECT_TRUE(reader->read(QStringLiteral("ana@example.com.access_token")).notFound());
    EXPECT_EQ(reader->read(QStringLiteral("bia@example.com.access_token")).valueIfFound(), QStringLiteral("keep"));

    EXPECT_TRUE(writer->deletePersisted(QStringLiteral("bia@example.com.access_token")).result());
    EXPECT_TRUE(writer->deletePersisted(QStringLiteral("never.stored")).result());
    EXPECT_TRUE(freshStore()->read(QStringLiteral("bia@example.com.access_token")).notFound());
}

TEST_F(KeyringDaemonTest, ALockedKeyringIsUnavailableAndLosesNothing)
{
    START_KEYRING_OR_SKIP();
    const QString key = QStringLiteral("ana@example.com.refresh_token");
    ASSERT_TRUE(freshStore()->savePersisted(QStringLiteral("1//token"), key).result());

    QDBusMessage lock = QDBusMessage::createMethodCall(secretsService, secretsPath, secretsInterface,
                                                       QStringLiteral("Lock"));
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(waitForDefaultCollection())});
    ASSERT_EQ(connection.call(lock).type(), QDBusMessage::ReplyMessage);
    ASSERT_EQ(search(key).second.size(), 1); // locked now

    auto store = freshStore();
    const KeychainRead read = store->read(key);
    EXPECT_TRUE(read.unavailable()) << "a locked keyring must not read as absent";
    EXPECT_TRUE(store->read(QStringLiteral("other.access_token")).unavailable());
    EXPECT_FALSE(store->savePersisted(QStringLiteral("x"), QStringLiteral("other.access_token")).result());
    EXPECT_FALSE(store->deletePersisted(key).result());
    EXPECT_EQ(search(key).second.size(), 1); // still there
}

TEST_F(KeyringDaemonTest, NoKeyringOnTheBusIsUnavailableNotAbsent)
{
    // The private bus starts nothing by activation: no Secret Service answers.
    auto store = freshStore();
    EXPECT_TRUE(store->read(QStringLiteral("ana@example.com.refresh_token")).unavailable());
    EXPECT_FALSE(store->savePersisted(QStringLiteral("x"), QStringLiteral("k")).result());
    EXPECT_FALSE(store->deletePersisted(QStringLiteral("k")).result());
}
