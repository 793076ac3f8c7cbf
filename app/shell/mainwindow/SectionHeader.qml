import QtQuick
import QtQuick.Layouts

// The header of the detail column: in a Drive section the compact breadcrumb
// and the "Nova pasta" button, elsewhere the section's title; the transfers
// capsule at the right while a transfer is alive or one failed.
Rectangle {
    id: header

    required property var windowState
    property var folderStack: []

    signal crumbActivated(int position)
    signal newFolderRequested()

    implicitHeight: 56
    color: KoviTheme.background

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        spacing: 12

        BreadcrumbBar {
            objectName: "headerBreadcrumb"
            visible: header.windowState.isDriveSection && header.windowState.showsDriveSidebar
            Layout.fillWidth: true
            compact: true
            folderStack: header.folderStack
            onCrumbActivated: position => header.crumbActivated(position)
        }
        Text {
            objectName: "sectionTitle"
            visible: !(header.windowState.isDriveSection && header.windowState.showsDriveSidebar)
            Layout.fillWidth: true
            text: header.windowState.section
            font: KoviTheme.font18Semibold
            color: KoviTheme.textPrimary
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        NewFolderButton {
            objectName: "newFolderButton"
            visible: header.windowState.isDriveSection && header.windowState.canUploadHere
            onActivated: header.newFolderRequested()
        }
        TransfersStatusButton {
            objectName: "transfersStatus"
            visible: header.windowState.showsTransfersStatus && header.windowState.section !== "Transferências"
            windowState: header.windowState
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: KoviTheme.border
    }
}
