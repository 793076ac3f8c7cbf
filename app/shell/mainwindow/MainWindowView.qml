import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The signed-in content of the main window: the icon rail, the Drive sidebar
// column while a Drive section is shown to a signed-in user, and the detail
// column with its header. Screens that other parts of the application provide
// are placeholders until they are connected. The toast floats at the bottom.
Rectangle {
    id: view

    required property var windowState
    property var folderStack: []
    // The single-conflict sheet's model (ConflictSheetModel), when conflicts are wired.
    property var conflictSheet: null
    // The Drive sidebar column, when the caller has one to show.
    property Component driveSidebar: null

    signal crumbActivated(int position)
    signal newFolderRequested()

    color: KoviTheme.background

    RowLayout {
        anchors.fill: parent
        spacing: 0

        MainRail {
            objectName: "mainRail"
            Layout.fillHeight: true
            windowState: view.windowState
        }

        Loader {
            objectName: "driveSidebarColumn"
            active: view.windowState.showsDriveSidebar
            visible: active
            Layout.fillHeight: true
            Layout.preferredWidth: 200
            sourceComponent: view.driveSidebar !== null ? view.driveSidebar : sidebarPlaceholder
        }
        Rectangle {
            visible: view.windowState.showsDriveSidebar
            Layout.fillHeight: true
            implicitWidth: 1
            color: KoviTheme.border
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            SectionHeader {
                objectName: "sectionHeader"
                Layout.fillWidth: true
                windowState: view.windowState
                folderStack: view.folderStack
                onCrumbActivated: position => view.crumbActivated(position)
                onNewFolderRequested: view.newFolderRequested()
            }

            Item {
                objectName: "detailArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Text {
                    objectName: "detailPlaceholder"
                    anchors.centerIn: parent
                    text: view.windowState.section
                    font: KoviTheme.font13
                    color: KoviTheme.textTertiary
                }
            }
        }
    }

    // Files dragged from the file manager: the overlay shows where an upload is
    // possible; the state takes only local files that exist.
    DropArea {
        objectName: "windowDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: view.windowState.updateDropTargeting(true)
        onExited: view.windowState.updateDropTargeting(false)
        onDropped: drop => {
            view.windowState.updateDropTargeting(false)
            if (view.windowState.handleFileDrop(drop.urls))
                drop.acceptProposedAction()
        }
    }

    Rectangle {
        objectName: "dropOverlay"
        anchors.fill: parent
        anchors.margins: 20
        visible: view.windowState.isDroppingFiles
        radius: 14
        color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.18)
        border.width: 2
        border.color: KoviTheme.accentLight
        Text {
            anchors.centerIn: parent
            text: "Solte para enviar ao Google Drive"
            font: KoviTheme.font18Semibold
            color: KoviTheme.textPrimary
        }
    }

    Rectangle {
        objectName: "toast"
        visible: view.windowState.toastMessage !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(toastText.implicitWidth + 32, parent.width - 80)
        height: toastText.implicitHeight + 20
        radius: height / 2
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: KoviTheme.border
        Accessible.role: Accessible.AlertMessage
        Accessible.name: view.windowState.toastMessage
        Text {
            id: toastText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width - 32)
            text: view.windowState.toastMessage
            font: KoviTheme.font13Medium
            color: KoviTheme.textPrimary
            elide: Text.ElideRight
        }
    }

    // One sheet per conflict: it shows while the coordinator publishes one, and
    // however it goes, its model is told so that the waiting transfer is answered.
    Popup {
        id: conflictPopup
        objectName: "conflictPopup"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        padding: 0
        closePolicy: Popup.NoAutoClose
        visible: view.conflictSheet !== null && view.conflictSheet.isShown
        onClosed: if (view.conflictSheet !== null) view.conflictSheet.sheetClosed()
        contentItem: Loader {
            active: conflictPopup.visible
            sourceComponent: ConflictResolutionSheet { sheet: view.conflictSheet }
        }
    }

    Component {
        id: sidebarPlaceholder
        Rectangle { color: KoviTheme.sidebarBackground }
    }
}
