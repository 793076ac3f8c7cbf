#include "foundation/NotificationManager.h"
#include "foundation/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/FakeNotificationServer.h"
#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

class NotificationManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bus.isRunning()) << bus.failure().toStdString();
        server.connection = bus.connect(QStringLiteral("fake-notification-server"));
        ASSERT_TRUE(server.connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                                     QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(server.connection.registerService(QStringLiteral("org.freedesktop.Notifications")));
        manager = std::make_unique<NotificationManager>(bus.connect(QStringLiteral("application")), defaults);
        manager->registerCategories();
    }

    void TearDown() override
    {
        manager.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("application"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notification-server"));
    }

    bool arrived(int count) { return waitUntil([&] { return server.received.size() >= count; }); }

    PrivateSessionBus bus;
    FakeNotificationServer server;
    QTemporaryDir settingsDir;
    UserDefaults defaults{settingsDir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<NotificationManager> manager;
};

}

TEST_F(NotificationManagerTest, TransferNoticesCarryTheExactTexts)
{
    const QString name = QStringLiteral("relatório.pdf");
    manager->notifyDownloadCompleted(name, QStringLiteral("12,3 MB"));
    manager->notifyDownloadCompleted(name, QString());
    manager->notifyDownloadFailed(name, QStringLiteral("Sessão expirada"));
    manager->notifyUploadCompleted(name, QStringLiteral("4 KB"));
    manager->notifyUploadCompleted(name, QString());
    manager->notifyUploadFailed(name, QStringLiteral("Sem espaço"));
    manager->notifySocialDownloadCompleted(QStringLiteral("Vídeo"), QStringLiteral("MP4"));
    manager->notifySocialDownloadCompleted(QStringLiteral("Vídeo"), QString());
    ASSERT_TRUE(arrived(8));

    const std::pair<QString, QString> expected[] = {
        {QStringLiteral("Download concluído"), QStringLiteral("relatório.pdf  ·  12,3 MB")},
        {QStringLiteral("Download concluído"), QStringLiteral("relatório.pdf")},
        {QStringLiteral("Falha no download"), QStringLiteral("relatório.pdf — Sessão expirada")},
        {QStringLiteral("Upload concluído"), QStringLiteral("relatório.pdf  ·  4 KB enviado ao Drive")},
        {QStringLiteral("Upload concluído"), QStringLiteral("relatório.pdf foi enviado ao Drive")},
        {QStringLiteral("Falha no upload"), QStringLiteral("relatório.pdf — Sem espaço")},
        {QStringLiteral("Download concluído"), QStringLiteral("Vídeo · MP4")},
        {QStringLiteral("Download concluído"), QStringLiteral("Vídeo · ")},
    };
    QSet<QString> identifiers;
    for (int i = 0; i < 8; ++i) {
        const auto &notice = server.received[i];
        // Delivery order over the bus matches posting order for one connection.
        EXPECT_EQ(notice.summary, expected[i].first) << i;
        EXPECT_EQ(notice.body, expected[i].second) << i;
        EXPECT_EQ(notice.replacesId, 0u); // transfer notices never replace one another
        EXPECT_TRUE(notice.actions.isEmpty());
        const QString identifier = notice.hints.value(QStringLiteral("x-kovi-identifier")).toString();
        EXPECT_TRUE(identifier.startsWith(QStringLiteral("kovi_")));
        EXPECT_EQ(identifier.size(), 5 + 36);
        EXPECT_EQ(identifier, identifier.left(5) + identifier.mid(5).toUpper());
        identifiers.insert(identifier);
        const bool failure = expected[i].first.startsWith(QStringLiteral("Falha"));
        EXPECT_EQ(notice.hints.value(QStringLiteral("sound-name")).toString(),
                  failure ? QStringLiteral("dialog-error") : QStringLiteral("message-new-instant"));
        EXPECT_EQ(notice.hints.value(QStringLiteral("category")).toString(),
                  failure ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete"));
    }
    EXPECT_EQ(identifiers.size(), 8);
}

TEST_F(NotificationManagerTest, ThePromptOffersItsActionsReplacesItselfAndRoutesTheAnswerBack)
{
    QList<std::pair<QString, QString>> responses;
    QObject::connect(manager.get(), &NotificationManager::notificationResponse,
                     [&](const QString &category, const QString &action) { responses.append({category, action}); });
    manager->notifyPendingTransfers(1);
    manager->notifyPendingTransfers(3); // posted before the first one's id came back
    ASSERT_TRUE(arrived(2));
    manager->notifyPendingTransfers(0);
    ASSERT_TRUE(arrived(3));

    EXPECT_EQ(server.received[0].summary, QStringLiteral("KOVI Radurevava"));
    EXPECT_EQ(server.received[0].body, QStringLiteral("Você tem 1 transferência interrompida. Deseja retomar?"));
    EXPECT_EQ(server.received[1].body, QStringLiteral("Você tem 3 transferências interrompidas. Deseja retomar?"));
    EXPECT_EQ(server.received[2].body, QStringLiteral("Você tem 0 transferências interrompidas. Deseja retomar?"));
    EXPECT_EQ(server.received[0].replacesId, 0u);
    EXPECT_EQ(server.received[1].replacesId, server.received[0].id);
    EXPECT_EQ(server.received[2].replacesId, server.received[0].id);
    EXPECT_EQ(server.received[0].actions,
              (QStringList{"default", "Retomar tudo", "RESUME_ALL", "Retomar tudo", "DISMISS", "Descartar"}));
    EXPECT_EQ(server.received[0].hints.value(QStringLiteral("x-kovi-identifier")).toString(),
              QStringLiteral("kovi_pending_transfers"));

    const uint promptID = server.received[2].id;
    server.invokeAction(promptID, QStringLiteral("RESUME_ALL"));
    ASSERT_TRUE(waitUntil([&] { return responses.size() >= 1; }));
    EXPECT_EQ(responses[0].first, QStringLiteral("PENDING_TRANSFERS"));
    EXPECT_EQ(responses[0].second, QStringLiteral("RESUME_ALL"));

    server.invokeAction(promptID, QStringLiteral("DISMISS"));
    server.invokeAction(promptID, QStringLiteral("default"));
    ASSERT_TRUE(waitUntil([&] { return responses.size() >= 3; }));
    EXPECT_EQ(responses[1].second, QStringLiteral("DISMISS"));
    EXPECT_EQ(responses[2].second, QStringLiteral("default"));

    // Answers to ids that are not our prompt, and unknown actions, are ignored.
    server.invokeAction(promptID + 100, QStringLiteral("RESUME_ALL"));
    server.invokeAction(promptID, QStringLiteral("rm -rf"));
    manager->notifyDownloadCompleted(QStringLiteral("x"), QString());
    ASSERT_TRUE(arrived(4));
    server.invokeAction(server.received[3].id, QStringLiteral("default"));
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(responses.size(), 3);
}

TEST_F(NotificationManagerTest, TheBackgroundNoticeReplacesItselfAnswersWithTheWindowAndGoesWhenItIsBack)
{
    QList<std::pair<QString, QString>> responses;
    QObject::connect(manager.get(), &NotificationManager::notificationResponse,
                     [&](const QString &category, const QString &action) { responses.append({category, action}); });
    manager->notifyRunningInBackground();
    manager->notifyRunningInBackground(); // the window closed twice: still one notice
    ASSERT_TRUE(arrived(2));
    const auto &first = server.received[0];
    EXPECT_EQ(first.summary, QStringLiteral("Kovi Radurevava"));
    EXPECT_EQ(first.body, QStringLiteral("O Kovi Radurevava continua transferindo em segundo plano."));
    EXPECT_EQ(first.actions, (QStringList{"default", "Mostrar janela", "SHOW_WINDOW", "Mostrar janela"}));
    EXPECT_EQ(first.hints.value(QStringLiteral("x-kovi-identifier")).toString(),
              QStringLiteral("kovi_background_transfers"));
    EXPECT_EQ(first.replacesId, 0u);
    EXPECT_EQ(server.received[1].replacesId, first.id);

    for (const QString &action : {QStringLiteral("SHOW_WINDOW"), QStringLiteral("default")})
        server.invokeAction(first.id, action);
    ASSERT_TRUE(waitUntil([&] { return responses.size() >= 2; }));
    EXPECT_EQ(responses[0], std::make_pair(QStringLiteral("BACKGROUND_TRANSFERS"), QStringLiteral("SHOW_WINDOW")));
    EXPECT_EQ(responses[1], std::make_pair(QStringLiteral("BACKGROUND_TRANSFERS"), QStringLiteral("default")));

    // The window is back: the notice goes, and answers to it no longer count.
    manager->withdrawRunningInBackground();
    ASSERT_TRUE(waitUntil([&] { return !server.closed.isEmpty(); }));
    EXPECT_EQ(server.closed, QList<uint>{first.id});
    server.invokeAction(first.id, QStringLiteral("SHOW_WINDOW"));
    // The prompt stays apart from it.
    manager->notifyPendingTransfers(2);
    ASSERT_TRUE(arrived(3));
    EXPECT_EQ(server.received[2].replacesId, 0u);
    EXPECT_EQ(responses.size(), 2);

    // Withdrawn before the service was even asked: nothing shows, nothing stays.
    manager->notifyRunningInBackground();
    manager->withdrawRunningInBackground();
    manager->notifyDownloadCompleted(QStringLiteral("depois.pdf"), QString());
    ASSERT_TRUE(arrived(4));
    EXPECT_EQ(server.received[3].summary, QStringLiteral("Download concluído"));
    EXPECT_EQ(server.received.size(), 4);
}

TEST_F(NotificationManagerTest, TheSettingDecidesWithoutAskingTheService)
{
    defaults.set(NotificationManager::enabledKey, false);
    manager->notifyDownloadCompleted(QStringLiteral("a"), QString());
    manager->notifyPendingTransfers(2);
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(server.capabilityQueries, 0);
    EXPECT_TRUE(server.received.isEmpty());

    defaults.set(NotificationManager::enabledKey, "no"); // text is not a boolean: enabled
    manager->notifyDownloadCompleted(QStringLiteral("b"), QString());
    ASSERT_TRUE(arrived(1));
    defaults.remove(NotificationManager::enabledKey);
    manager->notifyDownloadCompleted(QStringLiteral("c"), QString());
    ASSERT_TRUE(arrived(2));
}

TEST_F(NotificationManagerTest, WithoutANotificationServiceNoticesAreDroppedQuietly)
{
    server.connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    manager->notifyDownloadFailed(QStringLiteral("a"), QStringLiteral("b"));
    manager->notifyPendingTransfers(1);
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.received.isEmpty());
}
