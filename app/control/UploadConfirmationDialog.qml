import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Enviar ao Google Drive?": shown while the prompt (an UploadConfirmationPrompt)
// holds an upload asked through the control socket. It lists what would be sent,
// where to and with which account; only "Enviar" lets it go. Escape or any other
// way out counts as "Não enviar". When an accepted upload is refused on its
// second check, it says why nothing was sent, with one "OK".
Dialog {
    id: dialog

    property var prompt: null
    readonly property bool asking: dialog.prompt ? dialog.prompt.asking : false

    anchors.centerIn: parent
    modal: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    visible: dialog.prompt ? dialog.prompt.shown : false
    onClosed: {
        if (dialog.prompt && dialog.prompt.shown)
            dialog.prompt.closedByWindow()
    }

    background: Rectangle {
        color: KoviTheme.surface
        radius: 12
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    contentItem: ColumnLayout {
        spacing: 12
        RowLayout {
            spacing: 10
            KoviIcon {
                name: dialog.asking ? "icloud.and.arrow.up" : "exclamationmark.triangle.fill"
                size: 22
                color: dialog.asking ? KoviTheme.accentLight : KoviTheme.warning
            }
            Text {
                objectName: "uploadConfirmationTitle"
                Layout.fillWidth: true
                text: dialog.prompt ? dialog.prompt.title : ""
                font: KoviTheme.font13Semibold
                color: KoviTheme.textPrimary
            }
        }
        Text {
            objectName: "uploadConfirmationMessage"
            Layout.fillWidth: true
            Layout.preferredWidth: 470
            text: dialog.prompt ? dialog.prompt.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        Control {
            Layout.fillWidth: true
            visible: dialog.asking
            padding: 8
            background: Rectangle {
                radius: 8
                color: KoviTheme.surfaceRaised
            }
            contentItem: ColumnLayout {
                spacing: 4
                Repeater {
                    model: dialog.prompt ? dialog.prompt.shownPaths : []
                    Text {
                        required property string modelData
                        Layout.fillWidth: true
                        // A long path is shortened in its middle, never widens the dialog.
                        Layout.maximumWidth: 560
                        text: modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: KoviTheme.font11
                        color: KoviTheme.textPrimary
                    }
                }
                Text {
                    objectName: "uploadConfirmationMore"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: dialog.prompt ? dialog.prompt.morePaths : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: KoviTheme.font11
                    color: KoviTheme.textTertiary
                }
            }
        }
        GridLayout {
            Layout.fillWidth: true
            visible: dialog.asking
            columns: 2
            columnSpacing: 10
            rowSpacing: 4
            Text {
                text: "Pasta no Drive"
                font: KoviTheme.font12
                color: KoviTheme.textTertiary
            }
            Text {
                objectName: "uploadConfirmationDestination"
                Layout.fillWidth: true
                Layout.maximumWidth: 440
                text: dialog.prompt ? dialog.prompt.destination : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: KoviTheme.font12Medium
                color: KoviTheme.textPrimary
            }
            Text {
                text: "Conta"
                font: KoviTheme.font12
                color: KoviTheme.textTertiary
            }
            Text {
                objectName: "uploadConfirmationAccount"
                Layout.fillWidth: true
                text: dialog.prompt ? dialog.prompt.account : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font: KoviTheme.font12Medium
                color: KoviTheme.textPrimary
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
            KoviSecondaryButtonStyle {
                objectName: "uploadConfirmationRefuse"
                visible: dialog.asking
                text: "Não enviar"
                Layout.fillWidth: false
                implicitWidth: 110
                onClicked: dialog.prompt.refuse()
            }
            KoviPrimaryButtonStyle {
                objectName: "uploadConfirmationAccept"
                visible: dialog.asking
                text: "Enviar"
                Layout.fillWidth: false
                implicitWidth: 110
                onClicked: dialog.prompt.accept()
            }
            KoviPrimaryButtonStyle {
                objectName: "uploadConfirmationDismiss"
                visible: !dialog.asking
                text: "OK"
                Layout.fillWidth: false
                implicitWidth: 110
                onClicked: dialog.prompt.dismiss()
            }
        }
    }
}
