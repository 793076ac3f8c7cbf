// The view harness itself: it must notice what it promises to notice.
#include "support/QmlViewHarness.h"

#include <QFileInfo>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

TEST(QmlViewHarness, RecordsBindingErrorsConsoleWarningsAndFailedLoads)
{
    QmlViewHarness harness;
    harness.evaluate(QStringLiteral("KoviTheme.noSuchToken.width"));
    EXPECT_EQ(harness.warnings().size(), 1) << harness.warningText().toStdString();

    harness.clearWarnings();
    harness.evaluate(QStringLiteral("(console.warn(\"aviso de teste\"), 1)"));
    ASSERT_EQ(harness.warnings().size(), 1);
    EXPECT_TRUE(harness.warnings().first().contains(QStringLiteral("aviso de teste")));

    harness.clearWarnings();
    EXPECT_EQ(harness.load(QStringLiteral("NoSuchView")), nullptr);
    EXPECT_FALSE(harness.warnings().isEmpty());

    harness.clearWarnings();
    // A small model that names a property the view does not have is a mistake of
    // the test, reported like any other.
    harness.load(QStringLiteral("KoviMark"), {{QStringLiteral("noSuchProperty"), 1}});
    EXPECT_FALSE(harness.warnings().isEmpty());

    // The QML library's own complaints carry no QML file and no QML category, yet
    // they are faults of a view all the same (a component created before it is
    // ready says so only this way).
    harness.clearWarnings();
    qWarning("QQmlComponent: Component is not ready");
    EXPECT_EQ(harness.warnings(), QStringList{QStringLiteral("QQmlComponent: Component is not ready")});
    harness.clearWarnings();
}

TEST(QmlViewHarness, AWarningNobodyClearedFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            QmlViewHarness harness;
            harness.evaluate(QStringLiteral("(console.warn(\"esquecido\"), 1)"));
        },
        "esquecido");
}

TEST(QmlViewHarness, PlacesAnItemInAWindowOfItsSizeAndSavesAPicture)
{
    QmlViewHarness harness;
    QQuickItem *mark = harness.loadItem(QStringLiteral("KoviMark"), {{QStringLiteral("size"), 60}});
    ASSERT_NE(mark, nullptr);
    ASSERT_NE(harness.window(), nullptr);
    EXPECT_EQ(harness.window()->size(), QSize(60, 60));
    const QString path = harness.saveScreenshot(QStringLiteral("harness-kovi-mark-60"));
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QImage(path).size(), QSize(60, 60));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
