import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The question before a browser item goes to the trash (while "kovi.confirmTrash"
// is on): "Mover" trashes it, "Cancelar", Escape or any other way out keeps it.
Popup {
    id: dialog

    required property var actions

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    visible: actions.fileToTrashName !== ""
    onClosed: actions.cancelTrash()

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
            Layout.preferredWidth: 320
            text: "\"" + dialog.actions.fileToTrashName + "\" será movido para a Lixeira do Google Drive."
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            KoviSecondaryButtonStyle {
                text: "Cancelar"
                Layout.fillWidth: false
                implicitWidth: 100
                onClicked: dialog.actions.cancelTrash()
            }
            KoviPrimaryButtonStyle {
                objectName: "browserTrashConfirm"
                text: "Mover"
                Layout.fillWidth: false
                implicitWidth: 100
                fillColor: KoviTheme.danger
                onClicked: dialog.actions.confirmTrash()
            }
        }
    }
}
