#include "shell/QmlEngineSetup.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>

#include <memory>

namespace QmlEngineSetup {

namespace {

// The views show their tooltips through the window's one shared tooltip
// (ToolTip.text, ToolTip.visible), which the engine makes once. Its text is
// often a path or a name from outside, and the style's tooltip reads markup:
// a folder "x/<b>Pasta</b>" would show "Pasta" in bold. So the shared tooltip
// is made here, before any view asks for it, and shows plain text.
void keepSharedToolTipPlain(QQmlEngine &engine)
{
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport QtQuick.Controls\n"
                      "Item { readonly property QtObject tip: ToolTip.toolTip }\n",
                      QUrl(QStringLiteral("qrc:/kovi/SharedToolTip.qml")));
    const std::unique_ptr<QObject> holder(component.create());
    QObject *tip = holder ? holder->property("tip").value<QObject *>() : nullptr;
    QObject *text = tip ? tip->property("contentItem").value<QObject *>() : nullptr;
    if (!text || !text->setProperty("textFormat", int(Qt::PlainText)))
        qWarning("QmlEngineSetup: the style's tooltip has no text to keep plain; tooltips may read markup");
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
    keepSharedToolTipPlain(engine);
}

}
