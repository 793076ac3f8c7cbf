import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// A confirmation over the whole settings view: a title, a message and two
// buttons in the given order, one of them destructive (drawn red). However it
// closes (a button, Escape), `dismissed` follows; `confirmed` comes first when
// the destructive button was pressed.
Popup {
    id: dialog

    property string title
    property string message
    property string destructiveText
    property string cancelText
    // Whether the destructive button comes first.
    property bool destructiveFirst: true
    signal confirmed()
    signal dismissed()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent !== null ? parent.width - 40 : 380)
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    onClosed: dismissed()

    background: Rectangle {
        radius: 12
        color: KoviTheme.surface
        border.width: 1
        border.color: KoviTheme.border
    }

    component DialogButton: Rectangle {
        id: button
        property string text
        property bool destructive
        signal pressed()
        implicitWidth: Math.max(90, label.implicitWidth + 28)
        implicitHeight: 30
        radius: 7
        color: destructive ? KoviTheme.danger : KoviTheme.surfaceRaised
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: button.pressed()
        Text {
            id: label
            anchors.centerIn: parent
            text: button.text
            font: KoviTheme.font12Medium
            color: KoviTheme.textPrimary
        }
        // A MouseArea rather than a tap handler: it takes the press for itself, so
        // the click never reaches the row beneath the dialog.
        MouseArea {
            anchors.fill: parent
            onClicked: button.pressed()
        }
    }

    contentItem: ColumnLayout {
        // Tests and tools find the open dialog's buttons below this name.
        objectName: dialog.objectName + "Content"
        spacing: 10
        Text {
            Layout.fillWidth: true
            text: dialog.title
            font: KoviTheme.font13Semibold
            color: KoviTheme.textPrimary
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: dialog.message
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.topMargin: 8
            Layout.alignment: Qt.AlignRight
            spacing: 8
            // Left to right as declared, or reversed when cancel comes first.
            layoutDirection: dialog.destructiveFirst ? Qt.LeftToRight : Qt.RightToLeft
            DialogButton {
                objectName: "confirmDestructive"
                text: dialog.destructiveText
                destructive: true
                onPressed: {
                    dialog.confirmed()
                    dialog.close()
                }
            }
            DialogButton {
                objectName: "confirmCancel"
                text: dialog.cancelText
                onPressed: dialog.close()
            }
        }
    }
}
