// The palette, type scale, gradients and the shared button and progress styles.
#include "support/EventLoopWait.h"
#include "support/QmlViewHarness.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPointF>
#include <QQuickItem>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;
using kovi::test::waitUntil;

namespace {

// Goes through a one-element array because the document's top level is an array or object here,
// and lets JSON do the escaping. A line break in the input becomes an escape sequence; left raw,
// it would end the JavaScript literal with a syntax error.
QString quoted(const QString &text)
{
    // A JSON string is a valid JavaScript string literal.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Drops the array's brackets and keeps the quotes: for # the JSON is five bytes, and the
    // middle three are the quoted literal.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// Runs the conversion inside the QML engine, so the tests see the colour as a view would.
QColor hexColour(QmlViewHarness &harness, const QString &text)
{
    return harness.evaluate(QStringLiteral("KoviTheme.hex(%1)").arg(quoted(text))).value<QColor>();
}

// Reduces a colour to 8-bit channels and an alpha of two decimals, so that colours stored with
// different precision can be compared. An alpha of 0.06 kept as 15/255 is 0.0588 and still prints
// as 0.06. The text also makes failures readable.
QString rgbaText(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 2);
}

// Gives null when the property is missing or holds no QQuickItem. The item still belongs to the
// object it was read from.
QQuickItem *child(QObject *object, const char *property)
{
    return object->property(property).value<QQuickItem *>();
}

}

TEST(Theme, HexTextBecomesAnOpaqueColourFromItsLow24Bits)
{
    struct Case {
        const char *text;
        QRgb expected;
    };
    // The eight-digit case reads as 0xFF4C3CC6, whose low 24 bits are 0x4C3CC6. In the last case
    // simple truncation would leave 0xFFFFF0; the expected 0xFFFFFF shows that the whole number is
    // clamped before the low bits are taken.
    const Case cases[] = {
        {"#4C3CC6", 0x4C3CC6},
        {"4C3CC6", 0x4C3CC6},
        {"#4c3cc6", 0x4C3CC6},
        {"  #4C3CC6 \n", 0x4C3CC6},
        {"#4C3CC6;", 0x4C3CC6},
        {"0x4C3CC6", 0x4C3CC6},
        {"", 0x000000},
        {"#", 0x000000},
        {"#GHIJKL", 0x000000},
        {"#FFF", 0x000FFF},             // three digits are not expanded
        {"FF4C3CC6", 0x4C3CC6},         // only the last six digits count
        {"#4C3CZZ", 0x004C3C},          // reading stops at the first non-hex digit
        {"#4C 3CC6", 0x00004C},         // and at an inner blank
        {"00000000000000004C3CC6", 0x4C3CC6}, // leading zeros do not overflow
        {"1FFFFFFFFFFFFFFFF0", 0xFFFFFF},     // past 64 bits the number reads as all ones
    };
    QmlViewHarness harness;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QColor colour = hexColour(harness, QString::fromUtf8(c.text));
        // fromRgb ignores the alpha byte of its argument and returns an opaque colour, so
        // comparing the texts also demands an alpha of 1.00.
        EXPECT_EQ(rgbaText(colour), rgbaText(QColor::fromRgb(c.expected)));
    }
    // Malformed text must give its colour silently, without a QML warning.
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(Theme, ColourTokensHaveTheirValuesUnderBothNames)
{
    const QList<std::pair<const char *, QColor>> tokens = {
        {"accent", QColor(0x4C, 0x3C, 0xC6)},
        {"accentLight", QColor(0x9A, 0x85, 0xFF)},
        {"accentSoft", QColor(0x9A, 0x85, 0xFF)},
        {"background", QColor(0x13, 0x13, 0x1A)},
        {"sidebarBackground", QColor(0x13, 0x13, 0x17)},
        {"surface", QColor(0x19, 0x19, 0x1E)},
        {"surfaceRaised", QColor(0x1E, 0x1E, 0x23)},
        {"border", QColor::fromRgbF(1, 1, 1, 0.06f)},
        {"textPrimary", QColor(Qt::white)},
        {"textSecondary", QColor(0x9F, 0x9F, 0xA3)},
        {"textTertiary", QColor(0x85, 0x85, 0x8D)},
        {"success", QColor(0x33, 0xC8, 0x5A)},
        {"warning", QColor(0xFF, 0xB8, 0x00)},
        {"danger", QColor(0xF2, 0x43, 0x43)},
        {"folder", QColor(0xFF, 0xCA, 0x28)},
        {"upload", QColor(0x34, 0xD3, 0x99)},
        {"orange", QColor(0xFF, 0x6B, 0x35)},
        {"youTube", QColor(0xFF, 0x00, 0x00)},
        {"tikTok", QColor(Qt::white)},
        {"signInBackground", QColor::fromRgbF(0.07f, 0.07f, 0.09f)},
    };
    QmlViewHarness harness;
    for (const auto &[name, expected] : tokens) {
        SCOPED_TRACE(name);
        // Both names are evaluated against the same expected value, so a token that changes under
        // one name and not the other fails, and the message says which.
        for (const char *theme : {"KoviTheme", "Theme"}) {
            const QColor value = harness.evaluate(QStringLiteral("%1.%2").arg(QLatin1String(theme), QLatin1String(name)))
                                     .value<QColor>();
            EXPECT_EQ(rgbaText(value), rgbaText(expected)) << theme;
        }
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(Theme, FontTokensAreTheSystemFontAtTheirPointSizesAndWeights)
{
    const QList<std::tuple<const char *, int, int>> fonts = {
        {"font32", 32, QFont::Normal},          {"font26Semibold", 26, QFont::DemiBold},
        {"font22Black", 22, QFont::Black},      {"font18Semibold", 18, QFont::DemiBold},
        {"font13", 13, QFont::Normal},          {"font13Medium", 13, QFont::Medium},
        {"font13Semibold", 13, QFont::DemiBold}, {"font12", 12, QFont::Normal},
        {"font12Medium", 12, QFont::Medium},    {"font12Semibold", 12, QFont::DemiBold},
        {"font11", 11, QFont::Normal},          {"font11Medium", 11, QFont::Medium},
        {"font10", 10, QFont::Normal},          {"font10Semibold", 10, QFont::DemiBold},
        {"font9Semibold", 9, QFont::DemiBold},  {"font9Bold", 9, QFont::Bold},
    };
    QmlViewHarness harness;
    // A default-constructed QFont carries the application's default font, so no family name is
    // fixed here.
    const QString systemFamily = QFont().family();
    for (const auto &[name, size, weight] : fonts) {
        SCOPED_TRACE(name);
        const QFont font = harness.evaluate(QStringLiteral("Theme.%1").arg(QLatin1String(name))).value<QFont>();
        // One point of the type scale is one pixel. pixelSize returns -1 for a font whose size was
        // set in points, so a token defined that way fails.
        EXPECT_EQ(font.pixelSize(), size);
        EXPECT_EQ(font.weight(), weight);
        EXPECT_EQ(font.family(), systemFamily);
    }
}

TEST(Theme, GradientTokensRunInTheirDirectionsThroughTheirStops)
{
    QmlViewHarness harness;
    // Flattens the stops into one line of text, so that number, order, position and colour are
    // compared together. Positions print without trailing zeros (1.0 becomes 1), and HexRgb leaves
    // the alpha out.
    const auto stops = [&](const char *token) {
        QStringList list;
        const QVariantList values = harness.evaluate(QStringLiteral("KoviTheme.%1.stops").arg(QLatin1String(token))).toList();
        for (const QVariant &stop : values) {
            const QVariantMap map = stop.toMap();
            list << QStringLiteral("%1 %2").arg(map.value(QStringLiteral("position")).toDouble())
                        .arg(map.value(QStringLiteral("color")).value<QColor>().name(QColor::HexRgb).toUpper());
        }
        return list.join(QStringLiteral(", "));
    };
    // Start and end are in units of the rectangle: (0, 0) to (1, 1) is the diagonal, and (0, 0) to
    // (0, 1) runs straight down.
    const auto point = [&](const char *token, const char *end) {
        return harness.evaluate(QStringLiteral("KoviTheme.%1.%2").arg(QLatin1String(token), QLatin1String(end))).toPointF();
    };
    EXPECT_EQ(stops("accentGradient"), QStringLiteral("0 #4C3CC6, 1 #9A85FF"));
    EXPECT_EQ(point("accentGradient", "start"), QPointF(0, 0));
    EXPECT_EQ(point("accentGradient", "end"), QPointF(1, 1));
    EXPECT_EQ(stops("markGradient"), QStringLiteral("0 #6B55F0, 0.55 #3A2DA8, 1 #1A1446"));
    EXPECT_EQ(point("markGradient", "start"), QPointF(0, 0));
    EXPECT_EQ(point("markGradient", "end"), QPointF(0, 1));
    EXPECT_EQ(stops("instagramGradient"), QStringLiteral("0 #833AB4, 0.5 #E1306C, 1 #F77737"));
    EXPECT_EQ(point("instagramGradient", "end"), QPointF(1, 1));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

// With 200 by 100 pixels the axis has the direction (2, 1), so the position along it grows with 2x
// + y, from 0 to 500. The points (50, 1) and (1, 99) both give 101, about a fifth of the way. A
// gradient computed in a unit square and then stretched would put them at about 0.13 and 0.50, and
// their colours would differ.
TEST(Theme, GradientRectDrawsTheTokenCornerToCorner)
{
    QmlViewHarness harness;
    QQuickItem *rect = harness.loadItem(QStringLiteral("KoviGradientRect"), {}, QSize(200, 100));
    ASSERT_NE(rect, nullptr) << harness.warningText().toStdString();
    const QImage image = harness.grab();
    // Top leading is the accent, bottom trailing the light accent.
    const QColor topLeading = image.pixelColor(0, 0);
    const QColor bottomTrailing = image.pixelColor(199, 99);
    // Pixels are sampled slightly inside the corners and rounded to 8 bits, so the end colours are
    // matched within 4 steps.
    EXPECT_NEAR(topLeading.red(), 0x4C, 4);
    EXPECT_NEAR(topLeading.blue(), 0xC6, 4);
    EXPECT_NEAR(bottomTrailing.red(), 0x9A, 4);
    EXPECT_NEAR(bottomTrailing.blue(), 0xFF, 4);
    // The axis runs from corner to corner of the rectangle as it is on screen, so
    // (50, 1) and (1, 99), at the same distance along it, share one colour.
    EXPECT_NEAR(image.pixelColor(50, 1).red(), image.pixelColor(1, 99).red(), 2);
    // The centre is at 250 of 500, half way between red 76 and 154, which is 115. That is 39 above
    // the start, so a margin of 30 proves a real blend and leaves room for rounding.
    EXPECT_GT(image.pixelColor(100, 50).red(), topLeading.red() + 30);
}

TEST(Theme, PrimaryButtonDrawsEnabledAndDisabledStates)
{
    // The button starts disabled and is enabled later on the same instance, so the colours must
    // follow the property and not just be right at creation.
    QmlViewHarness harness;
    QObject *button = harness.load(QStringLiteral("KoviPrimaryButtonStyle"),
                                   {{QStringLiteral("text"), QStringLiteral("Entrar")},
                                    {QStringLiteral("enabled"), false}},
                                   QSize(240, 46));
    ASSERT_NE(button, nullptr) << harness.warningText().toStdString();
    QQuickItem *frame = child(button, "background");
    QQuickItem *label = child(button, "contentItem");
    // Both pointers are dereferenced below, so the test ends here if either part is missing.
    ASSERT_TRUE(frame && label);

    EXPECT_EQ(rgbaText(frame->property("fillColor").value<QColor>()), rgbaText(QColor(0x1E, 0x1E, 0x23)));
    EXPECT_EQ(rgbaText(frame->property("borderColor").value<QColor>()), rgbaText(QColor::fromRgbF(1, 1, 1, 0.08f)));
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(0x85, 0x85, 0x8D));
    // The sample is at half the height of 46 and 12 pixels in, past the corner radius of 10 and
    // the border, so it shows the plain fill.
    EXPECT_EQ(harness.grab().pixelColor(12, 23), QColor(0x1E, 0x1E, 0x23));

    button->setProperty("enabled", true);
    harness.settle();
    // The frame and label are the items fetched before the change; enabling the button recolours
    // them in place.
    EXPECT_EQ(rgbaText(frame->property("fillColor").value<QColor>()), rgbaText(QColor(0x4C, 0x3C, 0xC6)));
    EXPECT_EQ(rgbaText(frame->property("borderColor").value<QColor>()), rgbaText(QColor::fromRgbF(1, 1, 1, 0.12f)));
    EXPECT_EQ(label->property("color").value<QColor>(), QColor(Qt::white));
    EXPECT_EQ(harness.grab().pixelColor(12, 23), QColor(0x4C, 0x3C, 0xC6));
    // Exactly the height it is given, corner radius 10.
    EXPECT_DOUBLE_EQ(frame->height(), 46);
    EXPECT_DOUBLE_EQ(frame->property("radius").toDouble(), 10);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(Theme, SecondaryButtonKeepsItsSurfaceAndDimsOnlyItsLabelWhenDisabled)
{
    QmlViewHarness harness;
    QObject *button = harness.load(QStringLiteral("KoviSecondaryButtonStyle"),
                                   {{QStringLiteral("text"), QStringLiteral("Cancelar")}}, QSize(240, 42));
    ASSERT_NE(button, nullptr) << harness.warningText().toStdString();
    QQuickItem *frame = child(button, "background");
    QQuickItem *label = child(button, "contentItem");
    // Goes from enabled to disabled, the opposite way to the primary button's test. The fill and
    // border expectations don't depend on the flag; the label colour does.
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        button->setProperty("enabled", enabled);
        harness.settle();
        EXPECT_EQ(rgbaText(frame->property("fillColor").value<QColor>()), rgbaText(QColor(0x19, 0x19, 0x1E)));
        EXPECT_EQ(rgbaText(frame->property("borderColor").value<QColor>()), rgbaText(QColor::fromRgbF(1, 1, 1, 0.06f)));
        EXPECT_EQ(label->property("color").value<QColor>(), enabled ? QColor(Qt::white) : QColor(0x85, 0x85, 0x8D));
        EXPECT_EQ(label->property("font").value<QFont>().weight(), QFont::Medium);
    }
}

TEST(Theme, PressingAButtonDimsAndShrinksItUntilReleased)
{
    for (const char *style : {"KoviPrimaryButtonStyle", "KoviSecondaryButtonStyle"}) {
        SCOPED_TRACE(style);
        // A new view for each style, so neither starts with the other's state or a running
        // animation.
        QmlViewHarness harness;
        QQuickItem *button = harness.loadItem(QLatin1String(style), {{QStringLiteral("text"), QStringLiteral("Ok")}},
                                              QSize(200, 36));
        ASSERT_NE(button, nullptr) << harness.warningText().toStdString();
        EXPECT_DOUBLE_EQ(button->opacity(), 1);
        // Setting down directly presses the button without a mouse event, and it stays pressed
        // until the property is set back.
        button->setProperty("down", true);
        // The change eases out (over 0.12 s): not there at once, there in the end.
        EXPECT_GT(button->opacity(), 0.85);
        // Opacity and scale must both be at their targets in the same poll. The comparison is
        // fuzzy because an animated value may end a rounding error away, and the message prints
        // the values reached when the wait gave up.
        EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(button->opacity(), 0.85) && qFuzzyCompare(button->scale(), 0.99); }))
            << button->opacity() << " " << button->scale();
        button->setProperty("down", false);
        // Read right after the release, before the animation can finish: the way back is eased as
        // well, not a jump to full opacity.
        EXPECT_LT(button->opacity(), 1);
        EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(button->opacity(), 1.0) && qFuzzyCompare(button->scale(), 1.0); }))
            << button->opacity() << " " << button->scale();
    }
}

TEST(Theme, ProgressFillIsTheCompletedFractionOfTheTrack)
{
    struct Case {
        const char *name;
        QVariantMap properties;
        double expectedFillWidth;
    };
    // The expected widths are fractions of a 200-pixel track: 0.25 gives 50, and 300 of 400 gives
    // 150. A negative value is clamped to an empty fill, and an indeterminate bar shows none even
    // though its value is 0.5.
    const Case cases[] = {
        {"zero", {{QStringLiteral("value"), 0.0}}, 0},
        {"no fraction", {{QStringLiteral("indeterminate"), true}, {QStringLiteral("value"), 0.5}}, 0},
        {"negative", {{QStringLiteral("value"), -0.4}}, 0},
        {"a quarter", {{QStringLiteral("value"), 0.25}}, 50},
        {"value of a total", {{QStringLiteral("to"), 400.0}, {QStringLiteral("value"), 300.0}}, 150},
        {"complete", {{QStringLiteral("value"), 1.0}}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new bar, because a value changed on an existing one would glide to its
        // width and the immediate check below would read a width on the way.
        QmlViewHarness harness;
        QVariantMap properties = c.properties;
        // The case table is const, so the colour goes into a copy. It differs from the track's
        // colour, which lets the pixel check tell fill from track.
        properties.insert(QStringLiteral("color"), QColor(0x34, 0xD3, 0x99));
        QQuickItem *bar = harness.loadItem(QStringLiteral("KoviProgressStyle"), properties, QSize(200, 6));
        ASSERT_NE(bar, nullptr) << harness.warningText().toStdString();
        // The first value is drawn at once, even though the window resizes the bar.
        auto *fill = bar->findChild<QQuickItem *>(QStringLiteral("progressFill"));
        // The fill is found by its objectName, so renaming it in the QML breaks this look-up.
        ASSERT_NE(fill, nullptr);
        QQuickItem *track = child(bar, "background");
        EXPECT_DOUBLE_EQ(track->width(), 200);
        EXPECT_DOUBLE_EQ(track->height(), 6);
        // Half the height of 6, which makes the ends of the track fully round.
        EXPECT_DOUBLE_EQ(track->property("radius").toDouble(), 3);
        EXPECT_EQ(track->property("color").value<QColor>(), QColor(0x1E, 0x1E, 0x23));
        // Read without waiting, so an animation from zero to the first value would fail here.
        EXPECT_NEAR(fill->width(), c.expectedFillWidth, 1e-6);
        const QImage image = harness.grab();
        const QColor middleOfTrackStart = image.pixelColor(10, 3);
        // The pixel at x = 10 lies beyond the rounded end. Fills of 50, 150 and 200 cover it,
        // while the empty ones leave the track visible; the limit of 20 just separates the two
        // groups.
        EXPECT_EQ(middleOfTrackStart, c.expectedFillWidth >= 20 ? QColor(0x34, 0xD3, 0x99) : QColor(0x1E, 0x1E, 0x23));
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

TEST(Theme, ProgressFillGlidesToANewFraction)
{
    QmlViewHarness harness;
    QQuickItem *bar = harness.loadItem(QStringLiteral("KoviProgressStyle"), {{QStringLiteral("value"), 0.0}},
                                       QSize(200, 4));
    ASSERT_NE(bar, nullptr) << harness.warningText().toStdString();
    auto *fill = bar->findChild<QQuickItem *>(QStringLiteral("progressFill"));
    // Unlike the value given at load, a later one is animated: half of 200 is 100, and straight
    // after the assignment the fill must still be narrower than that.
    bar->setProperty("value", 0.5);
    EXPECT_LT(fill->width(), 100);
    // qFuzzyCompare is relative and unsuited to a target of zero, so the glide is checked towards
    // a non-zero width.
    EXPECT_TRUE(waitUntil([&] { return qFuzzyCompare(fill->width(), 100.0); })) << fill->width();
}

TEST(Theme, BetaBadgeReadsBetaInAmber)
{
    QmlViewHarness harness;
    QQuickItem *badge = harness.loadItem(QStringLiteral("BetaBadge"));
    ASSERT_NE(badge, nullptr) << harness.warningText().toStdString();
    EXPECT_EQ(badge->property("radius").toDouble(), 4);
    const QColor fill = badge->property("color").value<QColor>();
    // rgb() drops the alpha, so this compares the hue of the translucent fill, and the opacity has
    // its own check next.
    EXPECT_EQ(fill.rgb(), QColor(0xFF, 0xB8, 0x00).rgb());
    // The tolerance allows for 8-bit storage: 0.14 becomes 36/255, about 0.1412.
    EXPECT_NEAR(fill.alphaF(), 0.14, 0.005);
    // The search is recursive and the first item found is taken as the label, so another item
    // placed before the text in the badge would break the checks below.
    const auto texts = badge->findChildren<QQuickItem *>();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first()->property("text").toString(), QStringLiteral("BETA"));
    EXPECT_EQ(texts.first()->property("color").value<QColor>(), QColor(0xFF, 0xB8, 0x00));
}
