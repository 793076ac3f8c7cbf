// The table from system symbol names to glyphs of the packaged icon font.
#include "support/QmlViewHarness.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QQuickItem>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

// Converts the evaluated object to a map, so keys come out in sorted order. A result that can't
// become a map yields an empty one.
QVariantMap glyphTable(QmlViewHarness &harness)
{
    return harness.evaluate(QStringLiteral("Symbols.glyphs")).toMap();
}

// Symbol names written in the module's views: KoviIcon names and direct glyph look-ups.
QSet<QString> symbolNamesUsedByViews()
{
    // The name must be a string literal that follows the colon and comes before the first closing
    // brace: KoviIcon { size: 12; name: "star" } gives star. Names computed by an expression
    // aren't collected.
    static const QRegularExpression iconName(QStringLiteral(R"re(KoviIcon\s*\{[^}]*?\bname:\s*"([^"]+)")re"));
    // The closing parenthesis must follow the literal, so a call with a variable or a
    // concatenation doesn't match.
    static const QRegularExpression glyphCall(QStringLiteral(R"re(Symbols\.glyph\(\s*"([^"]+)"\s*\))re"));
    QSet<QString> names;
    // Without the Subdirectories flag the iterator stays in this one resource directory.
    QDirIterator it(QStringLiteral(":/qt/qml/Kovi"), {QStringLiteral("*.qml")}, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        // Both patterns scan the same text, and the set merges names found more than once.
        for (const QRegularExpression *pattern : {&iconName, &glyphCall}) {
            auto matches = pattern->globalMatch(text);
            while (matches.hasNext())
                names.insert(matches.next().captured(1));
        }
    }
    return names;
}

}

TEST(Symbols, EveryGlyphOfTheTableIsInTheIconFont)
{
    QmlViewHarness harness;
    // QRawFont loads from a path, while QML holds a URL, hence toLocalFile.
    const QString fontUrl = harness.evaluate(QStringLiteral("Symbols.fontSource")).toString();
    const QRawFont font(QUrl(fontUrl).toLocalFile(), 16);
    ASSERT_TRUE(font.isValid()) << fontUrl.toStdString() << " (package fonts-material-design-icons-iconfont)";
    // Text picks its font by family name, so a name that differs from the one inside the file
    // would select another font.
    EXPECT_EQ(harness.evaluate(QStringLiteral("Symbols.fontFamily")).toString(), font.familyName());

    const QVariantMap table = glyphTable(harness);
    // Guards the loop below, which would check nothing on an empty table.
    EXPECT_GT(table.size(), 100);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QString glyph = it.value().toString();
        // One UTF-16 unit is required because supportsCharacter gets a single QChar. The assertion
        // also keeps at(0) from reading an empty string.
        ASSERT_EQ(glyph.size(), 1);
        EXPECT_TRUE(font.supportsCharacter(glyph.at(0)));
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(Symbols, EveryNameThatAViewUsesIsInTheTable)
{
    QmlViewHarness harness;
    const QVariantMap table = glyphTable(harness);
    const QSet<QString> used = symbolNamesUsedByViews();
    // Checked in one direction: the table may hold names that no view uses.
    for (const QString &name : used)
        EXPECT_TRUE(table.contains(name)) << "no icon for the symbol " << name.toStdString();
}

TEST(Symbols, SameFamilyOfSymbolsSharesTheTableEntriesItNeeds)
{
    // A few names whose look the views depend on: filled and outlined pairs must
    // differ where the font has both, and the two spellings of one icon agree.
    QmlViewHarness harness;
    const QVariantMap table = glyphTable(harness);
    // If both names were missing, value would return two invalid variants, which compare equal and
    // fail here.
    EXPECT_NE(table.value(QStringLiteral("star")), table.value(QStringLiteral("star.fill")));
    EXPECT_NE(table.value(QStringLiteral("square")), table.value(QStringLiteral("checkmark.square.fill")));
    EXPECT_NE(table.value(QStringLiteral("play.fill")), table.value(QStringLiteral("pause.fill")));
    EXPECT_EQ(table.value(QStringLiteral("square.grid.2x2")), table.value(QStringLiteral("rectangle.grid.2x2")));
}

TEST(Symbols, UnknownNameIsAWarningAndDrawsNothing)
{
    QmlViewHarness harness;
    EXPECT_EQ(harness.evaluate(QStringLiteral("Symbols.glyph(\"no.such.symbol\")")).toString(), QString());
    // Asserted because first() needs a non-empty list.
    ASSERT_EQ(harness.warnings().size(), 1);
    EXPECT_TRUE(harness.warnings().first().contains(QStringLiteral("no.such.symbol")));
    // Names of things that are not glyphs of the table are unknown too.
    harness.clearWarnings();
    // JavaScript objects inherit toString, so a plain property look-up would find a function
    // instead of nothing.
    EXPECT_EQ(harness.evaluate(QStringLiteral("Symbols.glyph(\"toString\")")).toString(), QString());
    EXPECT_EQ(harness.warnings().size(), 1);
    harness.clearWarnings();
}

TEST(Symbols, IconDrawsItsGlyphInItsColourAndSize)
{
    QmlViewHarness harness;
    QQuickItem *icon = harness.loadItem(QStringLiteral("KoviIcon"),
                                        {{QStringLiteral("name"), QStringLiteral("folder.fill")},
                                         {QStringLiteral("size"), 32},
                                         {QStringLiteral("color"), QColor(0xFF, 0xCA, 0x28)}},
                                        QSize(40, 40));
    ASSERT_NE(icon, nullptr) << harness.warningText().toStdString();
    const QImage image = harness.grab();
    // Counts exact colour matches, which leaves out edge pixels blended by antialiasing. The bound
    // below is 1024 / 3 = 341 in integer division, so at least 342 pixels must match.
    int folderPixels = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(0xFF, 0xCA, 0x28))
                ++folderPixels;
    // A solid folder glyph covers a good part of its 32-point square.
    EXPECT_GT(folderPixels, 32 * 32 / 3);
    EXPECT_EQ(icon->property("font").value<QFont>().pixelSize(), 32);
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}
