import QtQuick
import QtQuick.Layouts

// The card of the existing-folder question: the warning, the folder's name with
// the preview of what is already there, and the four answers. It only binds to
// the prompt; ExistingFolderDialog puts it on screen.
Rectangle {
    id: card

    required property var prompt

    implicitWidth: 400
    implicitHeight: column.implicitHeight + 40
    color: KoviTheme.surface
    radius: 12
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12
        RowLayout {
            spacing: 10
            KoviIcon {
                name: "exclamationmark.triangle.fill"
                color: KoviTheme.warning
                size: 22
            }
            Text {
                objectName: "existingFolderTitle"
                Layout.fillWidth: true
                text: card.prompt.title
                font: KoviTheme.font13Semibold
                color: KoviTheme.textPrimary
            }
        }
        Text {
            objectName: "existingFolderMessage"
            // A fixed width, so the wrapped height is known before the first layout.
            Layout.preferredWidth: card.implicitWidth - 40
            text: card.prompt.informativeText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        ColumnLayout {
            Layout.topMargin: 4
            Layout.fillWidth: true
            spacing: 8
            KoviPrimaryButtonStyle {
                objectName: "existingFolderSkipComplete"
                text: card.prompt.answerTexts[0]
                onClicked: card.prompt.answer(0)
            }
            KoviSecondaryButtonStyle {
                objectName: "existingFolderReplaceAll"
                text: card.prompt.answerTexts[1]
                onClicked: card.prompt.answer(1)
            }
            KoviSecondaryButtonStyle {
                objectName: "existingFolderSkipExisting"
                text: card.prompt.answerTexts[2]
                onClicked: card.prompt.answer(2)
            }
            KoviSecondaryButtonStyle {
                objectName: "existingFolderCancel"
                text: card.prompt.answerTexts[3]
                onClicked: card.prompt.answer(3)
            }
        }
    }
}
