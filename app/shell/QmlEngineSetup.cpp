#include "shell/QmlEngineSetup.h"

#include <QQmlEngine>
#include <QQuickStyle>

namespace QmlEngineSetup {

void prepare(QQmlEngine &engine)
{
    // Standard controls (menus, progress bars) draw in the Basic style with the
    // dark palette of the views, the same on every desktop, unless the user asks
    // for another style.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE") && QQuickStyle::name().isEmpty())
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    // The module's qmldir lives in the resources under /qt/qml; Qt 6.4 does not
    // search there by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

}
