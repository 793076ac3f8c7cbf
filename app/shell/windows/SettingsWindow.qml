import QtQuick
import Kovi
import QtQuick.Window

// The settings window: at most one, never smaller than 820 by 560. Its sections
// come with the settings subsystem; until then it says what it will hold.
Window {
    id: settings

    readonly property var commands: ShellContext.commands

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

    SecondaryWindowFrame {
        anchors.fill: parent
        heading: "Configurações"
        detail: "Geral, Download, Conta e Sobre: as preferências do Kovi Radurevava aparecem aqui."
    }
}
