#include "shell/QmlEngineSetup.h"

#include <QQmlEngine>

namespace QmlEngineSetup {

void prepare(QQmlEngine &engine)
{
    // The module's qmldir lives in the resources under /qt/qml; Qt 6.4 does not
    // search there by default.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

}
