#pragma once

#include "support/EventLoopWait.h"
#include "support/SyntheticInput.h"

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

}
