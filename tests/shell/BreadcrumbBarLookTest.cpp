// The breadcrumb bar with a deep Drive path, in its full and compact looks
// (pictures in <build>/screenshots), and crumbs chosen by click and by key.
#include "support/QmlViewHarness.h"
#include "support/SyntheticInput.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using kovi::test::QmlViewHarness;

namespace {

// The harness loads real QML components into a window, and the tests look at the items by object
// name, at the pixels drawn and at the signals sent. Each test loads the component, lets it settle
// and only then measures, clicks or grabs, since geometry and drawing are not final before that.
// The recorder exists because the bar's signal is declared in QML and can be connected only by
// name, which needs a moc-processed slot. Most cases also require that QML logged no warnings.
class PositionRecorder : public QObject {
    Q_OBJECT
public:
    QList<int> positions;
public Q_SLOTS:
    void record(int position) { positions.append(position); }
};

// Builds the model the bar expects, one map with id and name per folder, from the root down. The
// ampersand and the angle brackets are there to expose names that get read as markup or mnemonics.
QVariantList deepPath()
{
    QVariantList stack;
    const QStringList names{QStringLiteral("Meu Drive"), QStringLiteral("Projetos"), QStringLiteral("Cliente Álvares & Filhos"),
                            QStringLiteral("2026"), QStringLiteral("Entregas finais <versão 3>"),
                            QStringLiteral("Vídeos em 4K")};
    for (int i = 0; i < names.size(); ++i)
        stack.append(QVariantMap{{QStringLiteral("id"), QStringLiteral("id%1").arg(i)}, {QStringLiteral("name"), names[i]}});
    return stack;
}

TEST(BreadcrumbBarLook, FullAndCompactWithADeepPath)
{
    // The third case gives the full look only 380 pixels, less than the compact one gets, so the
    // path cannot simply fit and the bar has to bring its end into view.
    for (const auto &[picture, compact, width] : {std::tuple{"breadcrumb-full", false, 900},
                                                 std::tuple{"breadcrumb-compact", true, 420},
                                                 std::tuple{"breadcrumb-full-narrow", false, 380}}) {
        // A new harness for each look, so warnings and scroll position do not carry over.
        QmlViewHarness harness;
        QQuickItem *bar = harness.loadItem(
            QStringLiteral("BreadcrumbBar"),
            {{QStringLiteral("folderStack"), deepPath()}, {QStringLiteral("compact"), compact}}, QSize(width, 44));
        ASSERT_NE(bar, nullptr) << harness.warningText().toStdString();
        harness.settle();
        // Every name stays whole; the last one is in sight.
        QQuickItem *last = kovi::test::itemInTree(bar, QStringLiteral("crumb5"));
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->property("text").toString(), QStringLiteral("Vídeos em 4K"));
        // The right edge is mapped to scene coordinates because the crumb's own x is relative to
        // its parent and would not reflect scrolling.
        const QPointF lastEnd = last->mapToScene(QPointF(last->width(), 0));
        // Half a pixel is allowed for fractional layout positions.
        EXPECT_LE(lastEnd.x(), width + 0.5) << picture;
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(picture)).isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
}

TEST(BreadcrumbBarLook, CrumbsAreChosenByPosition)
{
    QmlViewHarness harness;
    QVariantList stack = deepPath().mid(0, 3);
    // Two folders of one name are still told apart by position.
    stack[2] = QVariantMap{{QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("name"), QStringLiteral("Projetos")}};
    QQuickItem *bar = harness.loadItem(QStringLiteral("BreadcrumbBar"), {{QStringLiteral("folderStack"), stack}},
                                       QSize(700, 44));
    ASSERT_NE(bar, nullptr) << harness.warningText().toStdString();
    harness.settle();
    PositionRecorder recorder;
    // The bar is known to C++ only as a QQuickItem, so the compiler cannot check this signal name.
    // A misspelling shows up only at run time, as an empty list of positions.
    QObject::connect(bar, SIGNAL(crumbActivated(int)), &recorder, SLOT(record(int)));
    kovi::test::clickItem(*harness.window(), *kovi::test::itemInTree(bar, QStringLiteral("crumb1")));
    kovi::test::clickItem(*harness.window(), *kovi::test::itemInTree(bar, QStringLiteral("crumb2")));
    QQuickItem *first = kovi::test::itemInTree(bar, QStringLiteral("crumb0"));
    // The key goes to whatever item has focus, so the crumb needs it before Space is pressed.
    first->forceActiveFocus();
    kovi::test::pressKey(*harness.window(), Qt::Key_Space);
    // The order is that of the actions: two clicks, then the key. The third folder shares its name
    // with the second, so a bar that looked positions up by name would report 1 twice.
    EXPECT_EQ(recorder.positions, (QList<int>{1, 2, 0}));
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
}

TEST(BreadcrumbBarLook, DrawnBrandIconsKeepTheirSizesAndColours)
{
    struct Case {
        const char *type;
        QSize size;
        // Kept near the left edge at about half height: the rounded corners and the centred glyph
        // would both give a different colour.
        QPoint samplePoint; // inside the tile, clear of the glyph
    };
    for (const Case &c : {Case{"YouTubeSidebarIcon", QSize(18, 13), QPoint(2, 6)},
                          Case{"InstagramSidebarIcon", QSize(16, 16), QPoint(2, 8)}}) {
        QmlViewHarness harness;
        QQuickItem *icon = harness.loadItem(QString::fromLatin1(c.type));
        ASSERT_NE(icon, nullptr) << harness.warningText().toStdString();
        harness.settle();
        // No size is passed to the loader, so this is the size the icon gives itself.
        EXPECT_EQ(QSizeF(icon->width(), icon->height()), QSizeF(c.size)) << c.type;
        const QImage picture = harness.grab();
        ASSERT_FALSE(picture.isNull());
        const QColor tile = picture.pixelColor(c.samplePoint);
        // Red for YouTube, the gradient's magenta-to-violet start for Instagram.
        EXPECT_GT(tile.red(), 100) << c.type;
        // Strong red with little green fits both tiles and rules out a white or light grey
        // picture, whose green would be high as well.
        EXPECT_LT(tile.green(), 100) << c.type;
        EXPECT_FALSE(harness.saveScreenshot(QString::fromLatin1(c.type)).isEmpty());
        EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warningText().toStdString();
    }
    // The play sign is white in the middle of the YouTube tile.
    QmlViewHarness harness;
    ASSERT_NE(harness.loadItem(QStringLiteral("YouTubeSidebarIcon")), nullptr);
    harness.settle();
    // The tile is 18 by 13, so (8, 6) is next to its middle. Green tells the two colours apart: it
    // is high in white and low in the red around it.
    const QColor centre = harness.grab().pixelColor(8, 6);
    EXPECT_GT(centre.green(), 200);
}

}

#include "BreadcrumbBarLookTest.moc"
