// The offline banner: shown only while the monitor reports no connection, with its
// texts, colour and retry button.
#include "foundation/NetworkMonitor.h"
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"

#include <QCoreApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace kovi::test;

namespace {

class ManualPathSource final : public PathSource {
public:
    void start() override {}
    void update(bool satisfied) { Q_EMIT pathUpdated(satisfied, false); }
};

class RequestCounter : public QObject {
    Q_OBJECT
public:
    int value = 0;
public Q_SLOTS:
    void count() { ++value; }
};

// Fires at once: the delay itself is tested with the monitor.
class ImmediateTimer final : public BootTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()> fired) override { fired(); }
    void cancel() override {}
};

}

TEST(OfflineBanner, ShowsWhileOfflineAndTakesNoSpaceOtherwise)
{
    auto sourceOwned = std::make_unique<ManualPathSource>();
    ManualPathSource *source = sourceOwned.get();
    NetworkMonitor monitor(std::move(sourceOwned), std::make_unique<ImmediateTimer>());

    QmlViewHarness harness;
    QQuickItem *banner = harness.loadItem(QStringLiteral("OfflineBanner"),
                                          {{QStringLiteral("net"), QVariant::fromValue<QObject *>(&monitor)}},
                                          QSize(720, 60));
    ASSERT_NE(banner, nullptr) << harness.warningText().toStdString();
    banner->setWidth(720); // the host gives the width; the height is the banner's own
    EXPECT_EQ(banner->implicitHeight(), 0);
    EXPECT_FALSE(banner->isVisible());

    source->update(false);
    ASSERT_TRUE(waitUntil([&] { return !monitor.isConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return banner->implicitHeight() > 30 && banner->isVisible(); }));
    harness.settle(400); // the slide-in animation

    auto *message = banner->findChild<QQuickItem *>(QStringLiteral("offlineMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(),
              QStringLiteral("Sem conexão — algumas funções podem estar indisponíveis"));
    const QImage picture = harness.grab();
    EXPECT_EQ(picture.pixelColor(4, 4), QColor(0xC0, 0x39, 0x2B));
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("offline-banner")).isEmpty());

    // A retry asks the host to reload and disables the button, with the spinner in
    // place of the arrow, until the host says the reload ended; the banner stays.
    auto *button = banner->findChild<QQuickItem *>(QStringLiteral("offlineRetryButton"));
    auto *spinner = banner->findChild<QQuickItem *>(QStringLiteral("offlineRetrySpinner"));
    auto *arrow = banner->findChild<QQuickItem *>(QStringLiteral("offlineRetryArrow"));
    ASSERT_TRUE(button && spinner && arrow);
    RequestCounter requests;
    ASSERT_TRUE(QObject::connect(banner, SIGNAL(retryRequested()), &requests, SLOT(count())));
    EXPECT_TRUE(button->isEnabled());
    EXPECT_FALSE(spinner->isVisible());
    QMetaObject::invokeMethod(banner, "retry");
    QMetaObject::invokeMethod(banner, "retry"); // pressed again while running: ignored
    EXPECT_EQ(requests.value, 1);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_FALSE(arrow->isVisible());
    QMetaObject::invokeMethod(banner, "retryFinished");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(arrow->isVisible());
    EXPECT_TRUE(banner->property("shown").toBool());

    source->update(true);
    ASSERT_TRUE(waitUntil([&] { return monitor.isConnected(); }));
    ASSERT_TRUE(waitUntil([&] { return banner->implicitHeight() == 0 && !banner->isVisible(); }));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

#include "OfflineBannerTest.moc"
