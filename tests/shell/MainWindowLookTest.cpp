// The main window as it first appears: the theme's background and the logo.
#include "support/QmlViewHarness.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

TEST(MainWindowLook, UsesTheThemeBackgroundAndShowsTheLogo)
{
    QmlViewHarness harness;
    auto *window = qobject_cast<QQuickWindow *>(harness.load(QStringLiteral("Main")));
    ASSERT_NE(window, nullptr) << harness.warningText().toStdString();
    EXPECT_EQ(window->color(), QColor(0x13, 0x13, 0x1A));

    auto *mark = window->findChild<QQuickItem *>(QStringLiteral("railMark"));
    auto *wordmark = window->findChild<QQuickItem *>(QStringLiteral("welcomeWordmark"));
    ASSERT_TRUE(mark && wordmark);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_DOUBLE_EQ(mark->property("size").toDouble(), 34);
    EXPECT_TRUE(wordmark->isVisible());
    EXPECT_GT(wordmark->property("drawnWidth").toDouble(), 100);

    const QImage image = harness.grab();
    const QPointF markCentre = mark->mapToScene(QPointF(mark->width() / 2, mark->height() * 0.7));
    // Inside the cloud of the mark, white; on the content area, the background.
    EXPECT_EQ(image.pixelColor(markCentre.toPoint()), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(image.width() - 5, image.height() - 5), QColor(0x13, 0x13, 0x1A));
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("main-window")).isEmpty());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
