// The one activity spinner of the views draws something a user can see at every
// size the views give it: rows and buttons use 10 to 12 points, where the style's
// own busy indicator keeps its padding and draws nothing at all.
#include "support/OnScreen.h"
#include "support/QmlViewHarness.h"

#include <QQuickItem>

#include <gtest/gtest.h>

using namespace kovi::test;

TEST(SpinnerLook, DrawsAtEverySizeTheViewsUseAndNothingWhenStopped)
{
    struct Case {
        int size;
        bool running;
        int minimumInk; // pixels that differ from the background
    };
    const Case cases[] = {
        {10, true, 10}, {11, true, 12}, {12, true, 14}, {20, true, 40}, {22, true, 48}, {28, true, 70},
        {12, false, 0},
    };
    for (const Case &c : cases) {
        QmlViewHarness harness;
        QQuickItem *spinner = harness.loadItem(QStringLiteral("KoviSpinner"),
                                               {{QStringLiteral("size"), c.size},
                                                {QStringLiteral("running"), c.running},
                                                {QStringLiteral("color"), QColor(Qt::white)}},
                                               QSize(c.size, c.size));
        ASSERT_NE(spinner, nullptr) << harness.warningText().toStdString();
        harness.window()->setColor(QColor(QStringLiteral("#13131A")));
        const QImage picture = harness.grab();
        if (c.size == 12) {
            harness.saveScreenshot(c.running ? QStringLiteral("spinner-12") : QStringLiteral("spinner-12-stopped"));
        }
        const int ink = inkedPixels(picture, *spinner);
        if (c.running) {
            EXPECT_GE(ink, c.minimumInk) << c.size;
        } else {
            EXPECT_EQ(ink, 0) << c.size;
        }
    }
}
