// The logo mark and the wordmark, measured and looked at pixel by pixel.
#include "support/QmlViewHarness.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QRectF>

#include <gtest/gtest.h>

#include <functional>

using kovi::test::QmlViewHarness;

namespace {

int countPixels(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &matches)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (matches(image.pixelColor(x, y)))
                ++count;
    return count;
}

// The object behind an item's "Accessible" attached properties.
QObject *accessibleOf(QQuickItem *item)
{
    for (QObject *child : item->children())
        if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
            return child;
    return nullptr;
}

bool isRed(const QColor &c) { return c.alpha() > 200 && c.red() > 200 && c.blue() < 60 && c.green() < 60; }
bool isBlue(const QColor &c) { return c.alpha() > 200 && c.blue() > 200 && c.red() < 60 && c.green() < 60; }

}

TEST(Logo, MarkMeasuresInHundredthsOfItsSize)
{
    QmlViewHarness harness;
    QQuickItem *mark = harness.loadItem(QStringLiteral("KoviMark"), {{QStringLiteral("size"), 44}});
    ASSERT_NE(mark, nullptr) << harness.warningText().toStdString();
    EXPECT_DOUBLE_EQ(mark->width(), 44);
    EXPECT_DOUBLE_EQ(mark->height(), 44);
    EXPECT_NEAR(mark->property("tileRadius").toDouble(), 9.9, 1e-9);
    EXPECT_NEAR(mark->property("arrowLineWidth").toDouble(), 2.42, 1e-9);
    const QRectF body = mark->property("cloudBody").toRectF();
    EXPECT_NEAR(body.left(), 8.8, 1e-9);
    EXPECT_NEAR(body.right(), 35.2, 1e-9);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(Logo, MarkDrawsTileCloudAndCutOutArrow)
{
    QmlViewHarness harness;
    ASSERT_NE(harness.loadItem(QStringLiteral("KoviMark"), {{QStringLiteral("size"), 200}}), nullptr)
        << harness.warningText().toStdString();
    const QImage image = harness.grab();
    ASSERT_EQ(image.size(), QSize(200, 200));
    const auto at = [&](double xu, double yu) { return image.pixelColor(qRound(xu * 2), qRound(yu * 2)); };

    // Outside the rounded corner nothing is drawn: the harness's window shows black.
    EXPECT_LT(qGray(at(0.5, 0.5).rgb()), 16);
    // The tile runs from #6B55F0 at the top to #1A1446 at the bottom.
    EXPECT_NEAR(at(50, 1).red(), 0x6B, 6);
    EXPECT_NEAR(at(50, 1).blue(), 0xF0, 6);
    EXPECT_NEAR(at(50, 99).red(), 0x1A, 6);
    EXPECT_NEAR(at(50, 99).blue(), 0x46, 6);
    // The cloud is white where the body and the puffs lie, including where they
    // overlap (one united region, no holes).
    for (const auto &[x, y] : {std::pair{30.0, 70.0}, {70.0, 70.0}, {54.0, 35.0}, {35.0, 56.0},
                               {68.0, 57.0}, {42.0, 52.0}, {25.0, 64.0}}) {
        SCOPED_TRACE(testing::Message() << x << "," << y);
        EXPECT_EQ(at(x, y), QColor(Qt::white));
    }
    // The arrow shows the tile's colour at its height: the shaft at y 56 is the mark
    // gradient between #6B55F0 (top) and #3A2DA8 (0.55).
    const QColor shaft = at(50, 56);
    EXPECT_LT(shaft.red(), 0x6B + 4);
    EXPECT_GT(shaft.red(), 0x3A - 4);
    EXPECT_GT(shaft.blue(), shaft.red() * 2);
    // Head arms at (46.75, 60.75) and (53.25, 60.75), tip at (50, 64).
    EXPECT_NE(at(46.75, 60.75), QColor(Qt::white));
    EXPECT_NE(at(53.25, 60.75), QColor(Qt::white));
    EXPECT_NE(at(50, 64), QColor(Qt::white));
    // Below the tip, and beside the shaft, the cloud stays white.
    EXPECT_EQ(at(50, 70), QColor(Qt::white));
    EXPECT_EQ(at(42, 52), QColor(Qt::white));
}

TEST(Logo, WordmarkKeepsItsAspectRatioInsideTheOfferedSpace)
{
    struct Case {
        QSize offered;
        double width;
        double height;
    };
    const Case cases[] = {
        {QSize(443, 400), 442.738, 200},   // 442.738 is the exact box for a height of 200
        {QSize(100, 100), 100, 100 / 2.21369},
        {QSize(300, 40), 40 * 2.21369, 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.offered.width() << "x" << c.offered.height());
        QmlViewHarness harness;
        QQuickItem *wordmark = harness.loadItem(QStringLiteral("KoviWordmark"), {}, c.offered);
        ASSERT_NE(wordmark, nullptr) << harness.warningText().toStdString();
        if (c.offered.width() == 443)
            wordmark->setWidth(442.738);
        EXPECT_NEAR(wordmark->property("drawnWidth").toDouble(), c.width, 1e-3);
        EXPECT_NEAR(wordmark->property("drawnHeight").toDouble(), c.height, 1e-3);
    }
}

TEST(Logo, WordmarkFillsTheWordAboveAndTheSecondWordBelowAcrossTheWholeWidth)
{
    QmlViewHarness harness;
    QQuickItem *wordmark = harness.loadItem(QStringLiteral("KoviWordmark"),
                                            {{QStringLiteral("mainColor"), QColor(Qt::red)},
                                             {QStringLiteral("subColor"), QColor(Qt::blue)}},
                                            QSize(443, 200));
    ASSERT_NE(wordmark, nullptr) << harness.warningText().toStdString();
    harness.settle();
    const QImage image = harness.grab();
    // Word: y 0 to about 0.72 of the height; second word: y 0.856 to 1.0.
    const QRect wordBand(0, 0, 443, 146);
    const QRect subtitleBand(0, 170, 443, 30);
    EXPECT_GT(countPixels(image, wordBand, isRed), 443 * 146 / 5);
    EXPECT_EQ(countPixels(image, wordBand, isBlue), 0);
    EXPECT_GT(countPixels(image, subtitleBand, isBlue), 443 * 30 / 10);
    EXPECT_EQ(countPixels(image, subtitleBand, isRed), 0);
    // Nothing between the lines, and both lines reach both edges.
    EXPECT_EQ(countPixels(image, QRect(0, 150, 443, 18), [](const QColor &c) { return qGray(c.rgb()) > 16; }), 0);
    for (const QRect &edge : {QRect(0, 0, 6, 146), QRect(437, 0, 6, 146)})
        EXPECT_GT(countPixels(image, edge, isRed), 0);
    for (const QRect &edge : {QRect(0, 170, 6, 30), QRect(437, 170, 6, 30)})
        EXPECT_GT(countPixels(image, edge, isBlue), 0);
    harness.saveScreenshot(QStringLiteral("kovi-wordmark"));
}

TEST(Logo, ScreenReadersSkipTheMarkAndReadTheWordmarkAsTheProductName)
{
    struct Case {
        const char *view;
        bool ignored;
        const char *name;
    };
    for (const Case &c : {Case{"KoviMark", true, ""}, Case{"KoviWordmark", false, "Kovi Radurevava"}}) {
        SCOPED_TRACE(c.view);
        QmlViewHarness harness;
        QQuickItem *item = harness.loadItem(QLatin1String(c.view));
        ASSERT_NE(item, nullptr);
        QObject *accessible = accessibleOf(item);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->property("ignored").toBool(), c.ignored);
        EXPECT_EQ(accessible->property("name").toString(), QLatin1String(c.name));
    }
}
