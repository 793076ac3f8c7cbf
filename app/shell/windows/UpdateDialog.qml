import QtQuick
import Kovi
import QtQuick.Controls
import QtQuick.Layouts

// The update dialog: one page per phase of the update service (checking, up to
// date, a version offered, the administrator-password warning, downloading,
// verifying, handed to the installer, failed). It shows; the service decides.
Popup {
    id: dialog

    readonly property var commands: ShellContext.commands
    readonly property var updater: ShellContext.updater
    readonly property string phase: updater.phase

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 440
    modal: true
    visible: commands.updateDialogOpen
    closePolicy: Popup.CloseOnEscape
    onClosed: commands.closeUpdateDialog()
    padding: 24

    // The window behind recedes, so nothing of it competes with the dialog.
    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    background: Rectangle {
        color: KoviTheme.surfaceRaised
        radius: 12
        border.color: Qt.rgba(1, 1, 1, 0.10)
    }

    // While the service works: a short segment that runs along a hairline
    // track, drawn here so that it matches the dialog and not a style.
    component BusyBar: Item {
        id: busyBar
        implicitHeight: 4
        clip: true

        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: KoviTheme.border
        }
        Rectangle {
            id: runner
            width: busyBar.width * 0.3
            height: busyBar.height
            radius: height / 2
            color: KoviTheme.accentLight
            NumberAnimation on x {
                from: -runner.width
                to: busyBar.width
                duration: 1200
                loops: Animation.Infinite
                running: busyBar.visible
            }
        }
    }

    contentItem: ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 12
            KoviMark {
                size: 40
            }
            Text {
                objectName: "updateTitle"
                Layout.fillWidth: true
                text: dialog.phase === "passwordWarning" ? "A atualização vai pedir uma senha"
                    : dialog.phase === "available" ? "Atualização disponível"
                    : "Atualizações do Kovi Radurevava"
                font: KoviTheme.font18Semibold
                color: KoviTheme.textPrimary
                wrapMode: Text.WordWrap
            }
        }

        Text {
            objectName: "updateMessage"
            Layout.fillWidth: true
            text: dialog.phase === "passwordWarning" ? dialog.updater.passwordWarning : dialog.updater.message
            font: KoviTheme.font13
            color: dialog.phase === "failed" ? KoviTheme.danger : KoviTheme.textSecondary
            wrapMode: Text.WordWrap
        }

        Text {
            objectName: "updateNotes"
            Layout.fillWidth: true
            visible: dialog.phase === "available" && dialog.updater.releaseNotes !== ""
            text: dialog.updater.releaseNotes
            font: KoviTheme.font12
            color: KoviTheme.textTertiary
            wrapMode: Text.WordWrap
            maximumLineCount: 8
            elide: Text.ElideRight
        }

        BusyBar {
            objectName: "updateBusyBar"
            Layout.fillWidth: true
            visible: dialog.phase === "checking" || dialog.phase === "downloading" || dialog.phase === "verifying"
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Item { Layout.fillWidth: true }
            KoviSecondaryButtonStyle {
                objectName: "updateSecondaryButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                visible: dialog.phase === "available"
                text: "Agora não"
                onClicked: dialog.updater.dismissUpdate()
            }
            KoviPrimaryButtonStyle {
                objectName: "updatePrimaryButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 120
                visible: dialog.phase !== "checking" && dialog.phase !== "downloading" && dialog.phase !== "verifying"
                text: dialog.phase === "available" ? "Instalar"
                    : dialog.phase === "passwordWarning" ? "Entendi" : "Fechar"
                onClicked: {
                    if (dialog.phase === "available")
                        dialog.updater.installUpdate()
                    else if (dialog.phase === "passwordWarning")
                        dialog.updater.acknowledgePasswordWarning()
                    else
                        dialog.close()
                }
            }
        }
    }
}
