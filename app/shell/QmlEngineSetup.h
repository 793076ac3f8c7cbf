#pragma once

class QQmlEngine;

// The one place that prepares a QML engine for the "Kovi" module, shared by the
// application and the view tests so both load views the same way: the controls'
// style, the module's import path, and the rules of the window's shared tooltip,
// which the views show their tooltips through: plain text, and never open once
// the item it waits over has left its window.
namespace QmlEngineSetup {
void prepare(QQmlEngine &engine);
}
