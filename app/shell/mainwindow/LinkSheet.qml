import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Baixar por link" sheet as the window opens it: from the header, from the
// sign-in screen, or with a link sent from outside, which fills the field. Each
// new request (a new id) fills the field again, replacing a link shown. Links
// are resolved and downloaded by the share-link screen; until it is part of the
// application this sheet only keeps the link and says so.
Popup {
    id: sheet

    required property var windowState

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    // The window state says when the sheet shows; Escape and "Fechar" tell it
    // the sheet went.
    function follow() {
        linkField.text = sheet.windowState.linkSheetInitialLink
        if (sheet.windowState.isLinkSheetShown)
            sheet.open()
        else
            sheet.close()
    }
    Component.onCompleted: follow()
    onClosed: sheet.windowState.closeLinkSheet()
    onOpened: linkField.forceActiveFocus()

    Connections {
        target: sheet.windowState
        function onLinkSheetChanged() { sheet.follow() }
    }

    background: Rectangle {
        color: KoviTheme.surface
        radius: 12
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    ColumnLayout {
        spacing: 14

        RowLayout {
            spacing: 10
            KoviIcon {
                name: "link"
                size: 18
                color: KoviTheme.accentLight
            }
            Text {
                text: "Baixar por link"
                font: KoviTheme.font18Semibold
                color: KoviTheme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text {
            Layout.preferredWidth: 440
            text: "Cole um link do Google Drive, Dropbox ou OneDrive."
            wrapMode: Text.Wrap
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
        }
        TextField {
            id: linkField
            objectName: "linkSheetField"
            Layout.preferredWidth: 440
            implicitHeight: 30
            placeholderText: "https://"
            placeholderTextColor: KoviTheme.textTertiary
            font: KoviTheme.font13
            color: KoviTheme.textPrimary
            selectionColor: KoviTheme.accent
            leftPadding: 8
            Accessible.name: "Link para baixar"
            background: Rectangle {
                radius: 6
                color: KoviTheme.background
                border.width: 1
                border.color: linkField.activeFocus ? KoviTheme.accentLight : Qt.rgba(1, 1, 1, 0.12)
            }
        }
        Text {
            objectName: "linkSheetNotice"
            Layout.preferredWidth: 440
            text: "Os downloads por link ainda não estão disponíveis nesta versão."
            wrapMode: Text.Wrap
            font: KoviTheme.font11
            color: KoviTheme.textTertiary
        }
        KoviSecondaryButtonStyle {
            objectName: "linkSheetClose"
            Layout.alignment: Qt.AlignRight
            Layout.fillWidth: false
            implicitWidth: 100
            text: "Fechar"
            Accessible.name: text
            onClicked: sheet.close()
        }
    }
}
