#pragma once

#include <QCoreApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>

// Mouse clicks and key presses delivered to a window as the platform would
// deliver them, for tests that drive real QML through its own event handling.
namespace kovi::test {

// A press and a release of the left button at the centre of `item`, with the
// keyboard modifiers held.
inline void clickItem(QQuickWindow &window, const QQuickItem &item,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF point = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    const QPointF global = window.mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::LeftButton, Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(&window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, global, Qt::LeftButton, Qt::NoButton, modifiers);
    QCoreApplication::sendEvent(&window, &release);
}

// The pointer moved onto the centre of `item` with no button held, as the
// platform reports hovering (hover handlers, mouse areas and tooltips follow).
inline void hoverItem(QQuickWindow &window, const QQuickItem &item)
{
    const QPointF point = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    QMouseEvent move(QEvent::MouseMove, point, window.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
}

// A double click of the left button at the centre of `item`, in the order the
// platform sends it: press, release, press, double click, release.
inline void doubleClickItem(QQuickWindow &window, const QQuickItem &item)
{
    const QPointF point = item.mapToScene(QPointF(item.width() / 2, item.height() / 2));
    const QPointF global = window.mapToGlobal(point);
    const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, point, global, Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    };
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
    send(QEvent::MouseButtonPress, Qt::LeftButton);
    send(QEvent::MouseButtonDblClick, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
}

// Local files dragged from outside the application (a file manager) and dropped on
// `item` at `where` (fractions of its width and height; its centre by default):
// enter, move, drop. Returns whether the drop was accepted.
inline bool dropFiles(QQuickWindow &window, const QQuickItem &item, const QList<QUrl> &files,
                      QPointF where = QPointF(0.5, 0.5))
{
    QMimeData data;
    data.setUrls(files);
    const QPoint point = item.mapToScene(QPointF(item.width() * where.x(), item.height() * where.y())).toPoint();
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &move);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &drop);
    return drop.isAccepted();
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
// Tab carries its character, as the platform sends it: a text area that does
// not hand the key on types it.
inline void pressTab(QQuickWindow &window, bool backwards = false)
{
    const Qt::Key key = backwards ? Qt::Key_Backtab : Qt::Key_Tab;
    const Qt::KeyboardModifiers modifiers = backwards ? Qt::ShiftModifier : Qt::NoModifier;
    const QString text = backwards ? QString() : QStringLiteral("\t");
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&window, &release);
}


// The text of the tooltip on screen below `root` (the window's content item,
// whose overlay holds the popups), or an empty text when none shows.
inline QString shownToolTipText(QQuickItem *root)
{
    if (!root)
        return {};
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *item : children) {
        if (!item->isVisible())
            continue;
        if (item->inherits("QQuickPopupItem")) {
            QObject *popup = item->parent();
            if (popup && popup->inherits("QQuickToolTip"))
                return popup->property("text").toString();
            continue;
        }
        const QString found = shownToolTipText(item);
        if (!found.isEmpty())
            return found;
    }
    return {};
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
