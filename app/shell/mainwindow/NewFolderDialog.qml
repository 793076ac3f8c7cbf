import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Nova pasta" dialog: a name for a new folder in the Drive folder on
// screen. "Criar" (the default button, Return) hands the typed text to the
// Drive browser, which trims it, creates the folder where uploads would go,
// refreshes the view and shows the outcome as a toast; "Cancelar" and Escape do
// nothing. The window's header and the browser's menus open it alike.
Dialog {
    id: dialog

    // The Drive browser (DriveBrowser).
    required property var browser

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    modal: true
    focus: true
    padding: 20
    closePolicy: Popup.CloseOnEscape
    // The question names the folder as it is when the dialog opens.
    property string prompt: ""

    onAboutToShow: {
        prompt = dialog.browser.newFolderPrompt
        nameField.text = ""
    }
    onOpened: nameField.forceActiveFocus()
    onAccepted: dialog.browser.createFolder(nameField.text)

    background: Rectangle {
        color: KoviTheme.surface
        radius: 12
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    // A plain child rather than `contentItem:`, so the field's id is not bound
    // inside a deferred property; the dialog sizes itself to this one child.
    ColumnLayout {
        spacing: 12

        Text {
            text: "Nova pasta"
            font: KoviTheme.font13Semibold
            color: KoviTheme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "newFolderPrompt"
            Layout.preferredWidth: 300
            text: dialog.prompt
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        TextField {
            id: nameField
            objectName: "newFolderName"
            Layout.preferredWidth: 300
            implicitHeight: 28
            placeholderText: "Sem título"
            placeholderTextColor: KoviTheme.textTertiary
            font: KoviTheme.font13
            color: KoviTheme.textPrimary
            selectionColor: KoviTheme.accent
            leftPadding: 8
            Accessible.name: "Nome da pasta"
            background: Rectangle {
                radius: 6
                color: KoviTheme.background
                border.width: 1
                border.color: nameField.activeFocus ? KoviTheme.accentLight : Qt.rgba(1, 1, 1, 0.12)
            }
            onAccepted: dialog.accept()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: 8
            KoviSecondaryButtonStyle {
                objectName: "newFolderCancel"
                text: "Cancelar"
                Layout.fillWidth: false
                implicitWidth: 100
                onClicked: dialog.reject()
            }
            KoviPrimaryButtonStyle {
                objectName: "newFolderCreate"
                text: "Criar"
                Layout.fillWidth: false
                implicitWidth: 100
                onClicked: dialog.accept()
            }
        }
    }
}
