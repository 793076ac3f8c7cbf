#pragma once

#include "support/EventLoopWait.h"
#include "support/SyntheticInput.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>

#include <gtest/gtest.h>

namespace kovi::test {

// The item named `name` in `window` once it is visible and has a width, or null
// after the wait.
inline QQuickItem *shownIn(QQuickWindow &window, const QString &name)
{
    QQuickItem *found = nullptr;
    waitUntil([&] {
        found = itemInTree(window.contentItem(), name);
        return found && found->isVisible() && found->width() > 0;
    });
    return found && found->isVisible() ? found : nullptr;
}

// Whether the item named `name` lies whole inside the window and inside every
// clipping ancestor, give or take `tolerance` pixels on each side: a control that
// is cut off or leaves the window is a defect of the look.
inline ::testing::AssertionResult wholeOnScreen(QQuickWindow &window, const QString &name, qreal tolerance = 0)
{
    QQuickItem *item = shownIn(window, name);
    if (!item)
        return ::testing::AssertionFailure() << name.toStdString() << " is not shown";
    const QRectF rect = item->mapRectToScene(item->boundingRect()).adjusted(tolerance, tolerance, -tolerance, -tolerance);
    if (!QRectF(QPointF(0, 0), QSizeF(window.size())).contains(rect))
        return ::testing::AssertionFailure() << name.toStdString() << " leaves the window";
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (up->clip() && !up->mapRectToScene(up->boundingRect()).contains(rect))
            return ::testing::AssertionFailure() << name.toStdString() << " is clipped";
    }
    return ::testing::AssertionSuccess();
}

// How many pixels of `image` inside `item`'s place differ clearly from the colour
// at that place's top left corner (its background): 0 means the item drew nothing
// that a user could see (a hidden item draws nothing, whatever lies beneath it).
inline int inkedPixels(const QImage &image, const QQuickItem &item)
{
    if (!item.isVisible())
        return 0;
    const QRect place = item.mapRectToScene(item.boundingRect()).toAlignedRect().intersected(image.rect());
    if (place.isEmpty())
        return 0;
    const QColor ground = image.pixelColor(place.topLeft());
    int inked = 0;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - ground.red()) + qAbs(c.green() - ground.green()) + qAbs(c.blue() - ground.blue())
                    + qAbs(c.alpha() - ground.alpha()) > 60)
                ++inked;
        }
    }
    return inked;
}

}
