#pragma once

class QQmlEngine;

// The one place that prepares a QML engine for the "Kovi" module, shared by the
// application and the view tests so both load views the same way: the controls'
// style, the module's import path, and the window's shared tooltip, which shows
// its text plain (views show tooltips only through it).
namespace QmlEngineSetup {
void prepare(QQmlEngine &engine);
}
