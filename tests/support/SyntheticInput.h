#pragma once

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

// Mouse clicks and key presses delivered to a window as the platform would
// deliver them, for tests that drive real QML through its own event handling.
namespace kovi::test {

// A press and a release of the left button at the centre of `item`.
inline void clickItem(QQuickWindow &window, const QQuickItem &item)
{
    const QPointF point = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    const QPointF global = window.mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &release);
}

// A press and a release of `key` on the window's focused item.
inline void pressKey(QQuickWindow &window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(&window, &release);
}


// Each character of `text` typed on the window's focused item, as key presses
// carrying the character.
inline void typeText(QQuickWindow &window, const QString &text)
{
    for (const QChar character : text) {
        const auto key = static_cast<Qt::Key>(character.toUpper().unicode());
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&window, &release);
    }
}

// A press and a release of Tab (Shift+Tab when `backwards`), moving the focus.
inline void pressTab(QQuickWindow &window, bool backwards = false)
{
    pressKey(window, backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
}


// An item anywhere in the visual tree below `root` (delegates of repeaters and
// the contents of popups included, which findChild does not reach), or null.
inline QQuickItem *itemInTree(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *item : children) {
        if (QQuickItem *found = itemInTree(item, name))
            return found;
    }
    return nullptr;
}

}
