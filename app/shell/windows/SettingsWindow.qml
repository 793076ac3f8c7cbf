import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Window
import Kovi

// The settings window: at most one, never smaller than 820 by 560. It holds the
// "Conta" section's Google credentials card, given the shared account manager;
// the other sections join it with the settings subsystem.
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

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            // Centred, as wide as a settings pane reads well.
            x: (scroller.availableWidth - width) / 2
            width: Math.min(scroller.availableWidth - 64, 560)
            spacing: 14

            Item { Layout.preferredHeight: 18 }

            Text {
                objectName: "settingsSectionTitle"
                text: "Conta"
                font: KoviTheme.font18Semibold
                color: KoviTheme.textPrimary
            }

            // A titled card: the title in small capitals over the framed content.
            ColumnLayout {
                objectName: "credentialsSection"
                spacing: 0
                Layout.fillWidth: true

                Text {
                    text: "Credenciais do Google (avançado)".toUpperCase()
                    font.pixelSize: KoviTheme.font9Semibold.pixelSize
                    font.weight: KoviTheme.font9Semibold.weight
                    font.letterSpacing: 1
                    color: KoviTheme.textTertiary
                    leftPadding: 2
                    rightPadding: 2
                    bottomPadding: 6
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: card.implicitHeight
                    radius: 10
                    color: KoviTheme.surface
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.06)
                    clip: true

                    GoogleCredentialsSettingsCard {
                        id: card
                        objectName: "googleCredentialsCard"
                        width: parent.width
                        auth: ShellContext.auth
                    }
                }
            }

            Item { Layout.preferredHeight: 18 }
        }
    }
}
