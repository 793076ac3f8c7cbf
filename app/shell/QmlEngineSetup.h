#pragma once

class QQmlEngine;

// The one place that prepares a QML engine for the "Kovi" module, shared by the
// application and the view tests so both load views the same way.
namespace QmlEngineSetup {
void prepare(QQmlEngine &engine);
}
