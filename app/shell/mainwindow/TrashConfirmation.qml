import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The question before a Drive file goes to the trash. It shows while the window
// state holds a file to trash; "Mover" trashes it, "Cancelar", Escape or any
// other way out keeps it.
Dialog {
    id: dialog

    required property var windowState

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    visible: windowState.isTrashAlertShown
    onClosed: windowState.cancelTrashAlert()

    background: Rectangle {
        color: KoviTheme.surface
        radius: 12
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text {
            text: "Mover para Lixeira?"
            font: KoviTheme.font13Semibold
            color: KoviTheme.textPrimary
        }
        Text {
            objectName: "trashMessage"
            Layout.preferredWidth: 320
            text: dialog.windowState.trashAlertMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            KoviSecondaryButtonStyle {
                objectName: "trashCancel"
                text: "Cancelar"
                Layout.fillWidth: false
                implicitWidth: 100
                onClicked: dialog.windowState.cancelTrashAlert()
            }
            KoviPrimaryButtonStyle {
                objectName: "trashConfirm"
                text: "Mover"
                Layout.fillWidth: false
                implicitWidth: 100
                fillColor: KoviTheme.danger
                onClicked: dialog.windowState.confirmTrashAlert()
            }
        }
    }
}
