import QtQuick
import Kovi
import QtQuick.Controls

// The main window: the menu bar, the root view, and the windows and dialogs the
// menus open. What is shown and what the menus may do is decided in C++
// (ShellContext); this file only lays out and binds.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Kovi Radurevava"
    width: 1100
    height: 720
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: KoviTheme.background
    palette: KoviPalette {}

    menuBar: ShellMenuBar {
        id: menus
        objectName: "menuBar"
    }

    ContentView {
        anchors.fill: parent
    }

    // The secondary windows exist only while open, so that starting the
    // application builds the main window alone.
    // By name (DeferredView), so not even their types load with the main window.
    DeferredView {
        needed: ShellContext.commands.settingsOpen
        viewName: "SettingsWindow"
        properties: ({objectName: "settingsWindow", transientParent: null})
    }

    DeferredView {
        needed: ShellContext.commands.reportProblemOpen
        viewName: "ReportProblemWindow"
        properties: ({objectName: "reportProblemWindow", transientParent: null})
    }

    // Loaded when first opened, then kept: the dialog follows the service itself.
    DeferredView {
        id: updateDialog
        needed: ShellContext.commands.updateDialogOpen
        stays: true
        viewName: "UpdateDialog"
        properties: ({objectName: "updateDialog"})
    }
}
