import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The question of "Renomear" and "Nova pasta": a title, a line of text and one
// field holding the current name, all of it selected. The answer goes to
// `accepted(text)` as typed; the browser trims it and ignores an empty or
// unchanged name.
Popup {
    id: dialog

    property string title
    property string message
    property string confirmLabel
    property string initialText
    signal accepted(string text)

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape

    background: Rectangle {
        radius: 12
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    onOpened: {
        field.text = initialText
        field.selectAll()
        field.forceActiveFocus()
    }

    function confirm() {
        dialog.close()
        dialog.accepted(field.text)
    }

    ColumnLayout {
        spacing: 10
        Text {
            text: dialog.title
            font: KoviTheme.font13Semibold
            color: KoviTheme.textPrimary
        }
        Text {
            Layout.preferredWidth: 300
            text: dialog.message
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        TextField {
            id: field
            objectName: "nameField"
            Layout.preferredWidth: 300
            Layout.preferredHeight: 24
            padding: 4
            font: KoviTheme.font13
            color: KoviTheme.textPrimary
            selectByMouse: true
            background: Rectangle {
                radius: 5
                color: KoviTheme.surface
                border.width: 1
                border.color: field.activeFocus ? KoviTheme.accentLight : KoviTheme.border
            }
            onAccepted: dialog.confirm()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
            KoviSecondaryButtonStyle {
                objectName: "cancelButton"
                text: "Cancelar"
                Layout.fillWidth: false
                implicitWidth: 100
                onClicked: dialog.close()
            }
            KoviPrimaryButtonStyle {
                objectName: "confirmButton"
                text: dialog.confirmLabel
                Layout.fillWidth: false
                implicitWidth: 100
                onClicked: dialog.confirm()
            }
        }
    }
}
