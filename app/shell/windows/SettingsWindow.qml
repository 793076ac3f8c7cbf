import QtQuick
import QtQuick.Window
import Kovi

// The settings window (the menu's "Configurações…", Ctrl+,): at most one, never
// smaller than 820 by 560, showing the settings view as the main window's
// settings section does.
Window {
    id: settings

    readonly property var commands: ShellContext.commands
    readonly property var releaseNotes: ShellContext.releaseNotes

    title: "Configurações"
    width: 820
    height: 560
    minimumWidth: 820
    minimumHeight: 560
    color: KoviTheme.background
    visible: commands.settingsOpen
    onClosing: commands.closeSettings()

    Connections {
        target: settings.commands
        function onRaiseSettings() { settings.raise(); settings.requestActivate() }
    }

    SettingsView {
        objectName: "settingsView"
        anchors.fill: parent
        claudeRequested: settings.releaseNotes !== null && settings.releaseNotes.center.openClaudeSettings
        onClaudeRequestConsumed: settings.releaseNotes.center.openClaudeSettings = false
    }
}
