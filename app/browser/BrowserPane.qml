pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Dialogs

// The Drive browser below the quick actions: the header, a hairline, and the
// body, which lists the visible items (rows under the column header, or the
// grid) or says why there is nothing to list. It carries the item menu (right
// click, or a row's "..." button), the background menu, the rename, new-folder
// and trash questions, the upload picker, the toast and the preview window.
Rectangle {
    id: pane

    required property var browser
    // The window's stored view settings (viewMode, iconScale) and its sections.
    required property var windowState
    // The preview window's state; none in views that show no preview.
    property var previewViewer: null
    // Whether the pane draws the drop overlay and the toast itself. The main
    // window draws both over all of its content, so the pane it hosts does not.
    property bool drawsOverlays: true

    readonly property var files: browser.files
    readonly property var actions: browser.actions
    readonly property bool compact: body.width < 720
    readonly property string viewMode: windowState.viewMode
    readonly property real iconScale: windowState.iconScale
    property alias itemMenu: itemMenu
    property alias backgroundMenu: backgroundMenu

    // The item menu for `id`; `fromRowButton` when the row's "..." button asked.
    function openItemMenu(id, fromRowButton) {
        itemMenu.fileId = id
        itemMenu.fromRowButton = fromRowButton
        itemMenu.entries = pane.actions.itemMenuFor(id)
        itemMenu.popup()
    }
    function openBackgroundMenu() {
        backgroundMenu.entries = pane.actions.backgroundMenuForViews()
        backgroundMenu.popup()
    }
    function runPaneAction(action) {
        if (action === "newFolder")
            newFolderDialog.open()
        else if (action === "refresh")
            pane.actions.refresh()
        else if (action === "uploadFiles")
            uploadPicker.open()
    }

    color: KoviTheme.background
    objectName: "browserPane"

    // Local files dropped anywhere on the browser but a folder row or cell go
    // into the folder on screen. First child: rows and cells come before it.
    DropArea {
        objectName: "paneDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: pane.browser.hoverPane(true)
        onExited: pane.browser.hoverPane(false)
        onDropped: drop => {
            pane.browser.hoverPane(false)
            if (pane.browser.dropOnFolderOnScreen(drop.urls))
                drop.accept()
            else
                drop.accepted = false
        }
    }

    // Ctrl+A exists with the list's column header; Ctrl+D with the selection bar.
    Shortcut {
        sequence: "Ctrl+A"
        enabled: pane.viewMode === "list" && pane.browser.bodyState === "items"
        onActivated: pane.files.toggleSelectAll()
    }
    Shortcut {
        sequence: "Ctrl+D"
        enabled: pane.browser.selection.count > 0
        onActivated: pane.actions.downloadSelected()
    }

    BrowserHeader {
        id: header
        objectName: "browserHeader"
        width: parent.width
        browser: pane.browser
        windowState: pane.windowState
    }
    Rectangle {
        id: separator
        anchors.top: header.bottom
        width: parent.width
        height: 1
        color: KoviTheme.border
    }

    Item {
        id: body
        objectName: "browserBody"
        anchors.top: separator.bottom
        anchors.bottom: parent.bottom
        width: parent.width

        BrowserListHeader {
            id: listHeader
            objectName: "listHeader"
            visible: pane.viewMode === "list"
            width: parent.width
            height: visible ? implicitHeight : 0
            browser: pane.browser
            compact: pane.compact
        }
        Rectangle {
            id: listHeaderLine
            anchors.top: listHeader.bottom
            visible: listHeader.visible
            width: parent.width
            height: visible ? 1 : 0
            color: KoviTheme.border
        }

        Item {
            id: content
            anchors.top: listHeaderLine.bottom
            anchors.bottom: parent.bottom
            width: parent.width

            ListView {
                id: list
                objectName: "browserList"
                visible: pane.browser.bodyState === "items" && pane.viewMode !== "grid"
                anchors.fill: parent
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: visible ? pane.files : null
                cacheBuffer: 200
                delegate: BrowserListRow {
                    browser: pane.browser
                    compact: pane.compact
                    iconScale: pane.iconScale
                    onMenuRequested: (id, fromRowButton) => pane.openItemMenu(id, fromRowButton)
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: pane.openBackgroundMenu()
                }
            }

            GridView {
                id: grid
                objectName: "browserGrid"
                // As many columns as fit at 120 points each (times the icon scale),
                // 10 apart; each tile then grows up to 160 points.
                readonly property int columns: Math.max(1, Math.floor((width + 10) / (120 * pane.iconScale + 10)))
                readonly property real tileWidth: Math.min(160 * pane.iconScale, width / columns - 10)
                visible: pane.browser.bodyState === "items" && pane.viewMode === "grid"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                topMargin: 16
                bottomMargin: 16
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                cellWidth: Math.floor(width / columns)
                cellHeight: 78 * pane.iconScale + 8 + 30 + 10 + 10
                model: visible ? pane.files : null
                cacheBuffer: 200
                delegate: BrowserGridCell {
                    browser: pane.browser
                    iconScale: pane.iconScale
                    tileWidth: grid.tileWidth
                    cellWidth: grid.cellWidth
                    cellHeight: grid.cellHeight
                    onMenuRequested: (id, fromRowButton) => pane.openItemMenu(id, fromRowButton)
                }
                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: pane.openBackgroundMenu()
                }
            }

            BrowserStateBlock {
                objectName: "stateBlock"
                visible: pane.browser.bodyState !== "items"
                anchors.fill: parent
                browser: pane.browser
                kind: pane.browser.bodyState
                onActionChosen: action => pane.runPaneAction(action)
            }
        }
    }

    BrowserMenu {
        id: itemMenu
        objectName: "itemMenu"
        property string fileId
        property bool fromRowButton: false
        onChosen: action => pane.actions.runItemAction(action, fileId, fromRowButton)
    }
    BrowserMenu {
        id: backgroundMenu
        objectName: "backgroundMenu"
        onChosen: action => pane.runPaneAction(action)
    }

    BrowserNameDialog {
        id: renameDialog
        objectName: "renameDialog"
        property string fileId
        title: "Renomear arquivo"
        confirmLabel: "Renomear"
        onAccepted: text => pane.browser.renameItem(fileId, text)
    }
    NewFolderDialog {
        id: newFolderDialog
        objectName: "browserNewFolderDialog"
        browser: pane.browser
    }
    BrowserTrashDialog {
        objectName: "browserTrashDialog"
        actions: pane.actions
    }
    Connections {
        target: pane.actions
        function onRenameRequested(id, currentName) {
            renameDialog.fileId = id
            renameDialog.message = "Novo nome para \"" + currentName + "\":"
            renameDialog.initialText = currentName
            renameDialog.open()
        }
        function onNewFolderRequested(folderName) {
            newFolderDialog.open()
        }
        function onShowTransfersRequested() {
            pane.windowState.openTransfers()
        }
    }

    FileDialog {
        id: uploadPicker
        title: "Enviar arquivo"
        acceptLabel: "Enviar arquivo"
        fileMode: FileDialog.OpenFiles
        onAccepted: pane.browser.uploadPickedFiles(uploadPicker.selectedFiles)
    }

    DropUploadOverlay {
        objectName: "dropUploadOverlay"
        anchors.fill: parent
        shown: pane.drawsOverlays && pane.browser.drops.isDroppingFiles
        destinationName: pane.browser.uploadTargetName
    }

    BrowserToast {
        drawn: pane.drawsOverlays
        toastState: pane.browser.toast
    }

    Loader {
        active: pane.previewViewer !== null
        sourceComponent: PreviewWindow { viewer: pane.previewViewer }
    }
}
