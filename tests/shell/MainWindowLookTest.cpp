// The main window as it first appears, signed out: the theme's background, the
// logo in the rail and the sign-in screen with its wordmark beside it.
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
    auto *signIn = window->findChild<QQuickItem *>(QStringLiteral("signInScreen"));
    ASSERT_TRUE(mark && signIn);
    QQuickItem *wordmark = nullptr;
    for (QQuickItem *item : signIn->findChildren<QQuickItem *>()) {
        if (item->property("drawnWidth").isValid())
            wordmark = item;
    }
    ASSERT_NE(wordmark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_DOUBLE_EQ(mark->property("size").toDouble(), 34);
    EXPECT_TRUE(wordmark->isVisible());
    EXPECT_GT(wordmark->property("drawnWidth").toDouble(), 60);

    const QImage image = harness.grab();
    const QPointF markCentre = mark->mapToScene(QPointF(mark->width() / 2, mark->height() * 0.7));
    // Inside the cloud of the mark, white; at the foot of the rail, the rail's
    // background; on the sign-in column, the sign-in screen's.
    EXPECT_EQ(image.pixelColor(markCentre.toPoint()), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(5, image.height() - 5), QColor(0x13, 0x13, 0x17));
    // (The screen's colour is given in fractions; the picture rounds it to bytes.)
    const QColor column = image.pixelColor(image.width() - 5, image.height() - 5);
    const QColor screen = signIn->property("color").value<QColor>();
    EXPECT_NEAR(column.redF(), screen.redF(), 1.0 / 255);
    EXPECT_NEAR(column.greenF(), screen.greenF(), 1.0 / 255);
    EXPECT_NEAR(column.blueF(), screen.blueF(), 1.0 / 255);
    EXPECT_FALSE(harness.saveScreenshot(QStringLiteral("main-window")).isEmpty());
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
