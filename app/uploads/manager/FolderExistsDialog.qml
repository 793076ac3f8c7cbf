import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Pasta já existe no Drive": shown while the prompt (a FolderConflictPrompt)
// holds a question. The three buttons answer it; Escape or any other way out
// counts as "Cancelar". Questions of several folders follow one another in the
// same dialog, so it stays open until the last is answered.
Dialog {
    id: dialog

    property var prompt: null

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
                name: "exclamationmark.triangle.fill"
                size: 22
                color: KoviTheme.warning
            }
            Text {
                objectName: "folderExistsTitle"
                Layout.fillWidth: true
                text: dialog.prompt ? dialog.prompt.title : ""
                font: KoviTheme.font13Semibold
                color: KoviTheme.textPrimary
            }
        }
        Text {
            objectName: "folderExistsMessage"
            Layout.fillWidth: true
            Layout.preferredWidth: 470
            text: dialog.prompt ? dialog.prompt.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 4
            spacing: 8
            KoviSecondaryButtonStyle {
                objectName: "folderExistsCancel"
                text: "Cancelar"
                Layout.fillWidth: false
                implicitWidth: 96
                onClicked: dialog.prompt.cancel()
            }
            KoviSecondaryButtonStyle {
                objectName: "folderExistsSkip"
                text: "Pular arquivos existentes"
                Layout.fillWidth: false
                implicitWidth: 188
                onClicked: dialog.prompt.skipExisting()
            }
            KoviPrimaryButtonStyle {
                objectName: "folderExistsReplace"
                text: "Substituir existentes"
                Layout.fillWidth: false
                implicitWidth: 176
                onClicked: dialog.prompt.replaceExisting()
            }
        }
    }
}
