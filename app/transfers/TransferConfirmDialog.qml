import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A confirmation before a destructive batch action: the keep button, Escape
// or any other way out dismisses; only the destructive button confirms.
Dialog {
    id: dialog

    property string heading
    property string message
    property string keepText
    property string confirmText

    // Follows the model's flag; the dialog's own `visible` is left to the popup,
    // so closing it never breaks the binding.
    property bool shown: false

    signal confirmed()
    signal dismissed()

    onShownChanged: shown ? open() : (opened ? close() : undefined)
    Component.onCompleted: if (shown) open()

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onClosed: if (!confirming) dismissed()
    property bool confirming: false

    background: Rectangle {
        color: KoviTheme.surface
        radius: 12
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    contentItem: ColumnLayout {
        spacing: 12
        Text { text: dialog.heading; font: KoviTheme.font13Semibold; color: KoviTheme.textPrimary }
        Text {
            Layout.preferredWidth: 340
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            KoviSecondaryButtonStyle {
                text: dialog.keepText
                Layout.fillWidth: false
                implicitWidth: 170
                onClicked: dialog.close()
            }
            KoviPrimaryButtonStyle {
                objectName: "confirmButton"
                text: dialog.confirmText
                Layout.fillWidth: false
                implicitWidth: 150
                fillColor: KoviTheme.danger
                onClicked: {
                    dialog.confirming = true
                    dialog.close()
                    dialog.confirming = false
                    dialog.confirmed()
                }
            }
        }
    }
}
