#include "shell/QmlEngineSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>

namespace QmlEngineSetup {

namespace {

// The views show their tooltips through the window's one shared tooltip
// (ToolTip.text, ToolTip.visible), which the engine makes once; this keeper,
// made here before any view asks for it, holds two rules for it:
// - its text is often a path or a name from outside, and the style's tooltip
//   reads markup (a folder "x/<b>Pasta</b>" would show "Pasta" in bold), so it
//   shows plain text;
// - a list that lets a row go (a new folder listed, a cleared history) stops
//   the row's own bindings before it takes the row out of the window, so the
//   row never hides the tooltip that waits out its delay over it, which then
//   opens with no window to show in. The tooltip closes as soon as the item it
//   shows over is out of a window.
constexpr const char *sharedToolTipKeeper = R"(import QtQuick
import QtQuick.Controls
Item {
    readonly property ToolTip tip: ToolTip.toolTip
    readonly property Item shownOver: tip !== null ? tip.parent : null
    readonly property bool shownOverInWindow: shownOver !== null && shownOver.Window.window !== null
    onShownOverInWindowChanged: if (!shownOverInWindow && tip !== null) tip.close()
}
)";

void keepSharedToolTip(QQmlEngine &engine)
{
    QQmlComponent component(&engine);
    component.setData(sharedToolTipKeeper, QUrl(QStringLiteral("qrc:/kovi/SharedToolTipKeeper.qml")));
    QObject *keeper = component.create();
    QObject *tip = keeper ? keeper->property("tip").value<QObject *>() : nullptr;
    QObject *text = tip ? tip->property("contentItem").value<QObject *>() : nullptr;
    if (!text || !text->setProperty("textFormat", int(Qt::PlainText)))
        qWarning("QmlEngineSetup: the style's tooltip has no text to keep plain; tooltips may read markup");
    // The keeper lives as long as the tooltip, which the engine owns.
    if (keeper)
        keeper->setParent(tip ? tip : static_cast<QObject *>(&engine));
}

}

void prepare(QQmlEngine &engine)
{
    // Standard controls (menus, buttons) draw in the Basic style with the dark
    // palette of the views, the same on every desktop, unless the user asks for
    // another style. QQuickStyle::name() already reports the platform's default
    // (Fusion) before any style is loaded, so only the variable is asked; the
    // style is chosen once, before the first engine imports the controls.
    static const bool styleChosen = [] {
        if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
            QQuickStyle::setStyle(QStringLiteral("Basic"));
        return true;
    }();
    Q_UNUSED(styleChosen);
    // The module's qmldir lives in the resources under /qt/qml; Qt 6.4 does not
    // search there by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    keepSharedToolTip(engine);
}

}
