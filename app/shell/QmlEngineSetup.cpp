#include "shell/QmlEngineSetup.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace QmlEngineSetup {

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
}

}
