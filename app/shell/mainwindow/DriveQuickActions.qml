import QtQuick
import QtQuick.Layouts

// The quick-action row above the Drive file list: download by link, the social
// screen, the social screen in MP3, and, where uploads are possible, the two
// upload pickers. The window state decides whether a picker opens; the window
// view owns the pickers.
Flickable {
    id: actions

    required property var windowState

    implicitHeight: row.implicitHeight + 20
    contentWidth: row.implicitWidth + 40
    contentHeight: implicitHeight
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    RowLayout {
        id: row
        x: 20
        y: 10
        spacing: 8

        QuickActionChip {
            objectName: "chipLink"
            icon: "link.badge.plus"
            title: "Baixar por link"
            highlighted: true
            onActivated: actions.windowState.openLinkSheet("")
        }
        QuickActionChip {
            objectName: "chipSocial"
            icon: "play.rectangle.on.rectangle"
            title: "Redes sociais"
            onActivated: actions.windowState.showSocial()
        }
        QuickActionChip {
            objectName: "chipMp3"
            icon: "music.note"
            title: "MP3"
            onActivated: actions.windowState.openSocialAudioOnly()
        }
        Rectangle {
            visible: actions.windowState.canUploadHere
            Layout.leftMargin: 4
            Layout.rightMargin: 4
            implicitWidth: 1
            implicitHeight: 20
            color: KoviTheme.border
        }
        QuickActionChip {
            objectName: "chipUploadFiles"
            visible: actions.windowState.canUploadHere
            icon: "doc.badge.plus"
            title: "Enviar arquivo"
            tooltip: actions.windowState.uploadTooltip
            onActivated: actions.windowState.requestUploadPicker(false)
        }
        QuickActionChip {
            objectName: "chipUploadFolder"
            visible: actions.windowState.canUploadHere
            icon: "folder.badge.plus"
            title: "Enviar pasta"
            tooltip: actions.windowState.uploadTooltip
            onActivated: actions.windowState.requestUploadPicker(true)
        }
    }
}
