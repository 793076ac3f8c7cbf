pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// One cell of the browser's grid: the thumbnail (or the item's symbol), the
// star, the name on up to two lines, and the selection and drop-target looks.
// Clicks and the item menu act as in the list; a drop on a folder cell leaves
// the selection alone, and the cell keeps its drop highlight to itself.
Item {
    id: cell

    required property var browser
    required property real iconScale
    required property real tileWidth
    required property real cellWidth
    required property real cellHeight

    required property int index
    required property string fileId
    required property string name
    required property bool isFolder
    required property string iconName
    required property string thumbnailLink
    required property bool starred
    required property string favoriteHelp
    required property bool selected

    readonly property bool writable: browser.actions.writable
    readonly property bool starBusy: browser.actions.favoriteMutations.indexOf(fileId) >= 0
    property bool isDropTarget: false
    readonly property real s: iconScale

    objectName: "cell-" + fileId
    // The item menu for this cell.
    signal menuRequested(string id, bool fromRowButton)

    width: cellWidth
    height: cellHeight
    z: dragProxy.Drag.active ? 10 : 0

    Column {
        id: column
        width: cell.tileWidth
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 8

        Rectangle {
            id: thumbnailArea
            objectName: "thumbnailArea"
            width: parent.width
            height: 78 * cell.s
            radius: 10
            color: cell.isDropTarget ? Qt.rgba(0.298, 0.235, 0.776, 0.16)
                 : cell.selected ? Qt.rgba(0.298, 0.235, 0.776, 0.10) : KoviTheme.surface
            border.width: cell.selected || cell.isDropTarget ? 1.5 : 1
            border.color: cell.selected || cell.isDropTarget ? KoviTheme.accentLight : KoviTheme.border
            Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }

            CachedDriveImage {
                visible: cell.thumbnailLink !== "" && !cell.isFolder
                anchors.centerIn: parent
                urlString: visible ? cell.thumbnailLink : ""
                width: 84 * cell.s
                height: 60 * cell.s
                cornerRadius: 6
            }
            KoviIcon {
                visible: cell.thumbnailLink === "" || cell.isFolder
                anchors.centerIn: parent
                name: cell.isFolder ? "folder.fill" : cell.iconName
                size: 30 * cell.s
                color: cell.isFolder ? KoviTheme.folder : KoviTheme.accentLight
            }

            Rectangle {
                objectName: "starButton"
                visible: cell.writable
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 7
                width: 28
                height: 28
                radius: 14
                color: Qt.rgba(0.118, 0.118, 0.137, 0.92)
                opacity: cell.starBusy ? 0.5 : 1
                Accessible.role: Accessible.Button
                Accessible.name: cell.favoriteHelp
                KoviIcon {
                    anchors.centerIn: parent
                    name: cell.starred ? "star.fill" : "star"
                    size: 12
                    font.weight: Font.DemiBold
                    color: cell.starred ? KoviTheme.warning : KoviTheme.textSecondary
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !cell.starBusy
                    onClicked: cell.browser.actions.runItemAction("toggleFavorite", cell.fileId, false)
                }
                HoverHandler { id: starHover }
                ToolTip.visible: starHover.hovered && Window.window !== null
                ToolTip.delay: 600
                ToolTip.text: cell.favoriteHelp
            }
        }

        Text {
            width: parent.width
            text: cell.name
            textFormat: Text.PlainText
            font: KoviTheme.font11
            color: KoviTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            height: 2 * 15
        }
    }

    MouseArea {
        id: cellArea
        anchors.fill: column
        z: -1
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        drag.target: dragProxy
        drag.threshold: 6
        drag.smoothed: false
        hoverEnabled: true
        onPressed: mouse => {
            dragProxy.reset()
            dragProxy.grabPoint = Qt.point(column.x + mouse.x, column.y + mouse.y)
        }
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                cell.menuRequested(cell.fileId, false)
            else
                cell.browser.files.clickItem(cell.fileId, mouse.modifiers)
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton)
                cell.browser.actions.openItemWithId(cell.fileId)
        }
        onReleased: {
            if (dragProxy.Drag.active)
                dragProxy.Drag.drop()
            cell.browser.endDrag()
            dragProxy.reset()
        }
        drag.onActiveChanged: {
            if (drag.active)
                dragProxy.preview = cell.browser.beginDrag(cell.fileId)
        }
        // The star over the tile says what it does instead.
        ToolTip.visible: containsMouse && !pressed && !drag.active && !starHover.hovered && Window.window !== null
        ToolTip.text: "Clique para selecionar; Shift-clique seleciona um intervalo; Ctrl-clique alterna o item."
        ToolTip.delay: 800
    }

    BrowserDragPreview {
        id: dragProxy
        dragSource: cell
        batchType: cell.browser.batchType
        Drag.active: cellArea.drag.active
    }

    DropArea {
        anchors.fill: column
        keys: [cell.browser.batchType, "text/uri-list"]
        onEntered: drag => {
            cell.isDropTarget = cell.isFolder && cell.browser.acceptsDropOn(cell.fileId)
            if (!cell.isDropTarget)
                drag.accepted = false
        }
        onExited: cell.isDropTarget = false
        onDropped: drop => {
            cell.isDropTarget = false
            const items = drop.keys.indexOf(cell.browser.batchType) >= 0
            const accepted = items
                ? cell.browser.dropItems(cell.fileId, drop.source !== null, drop.getDataAsString(cell.browser.batchType), false)
                : cell.browser.dropFiles(cell.fileId, drop.urls)
            if (accepted)
                drop.accept()
            else
                drop.accepted = false
        }
    }
}
