import QtQuick
import QtQuick.Controls

// One row of the browser's list: checkbox, icon and name, location, size,
// modified date, star and "..." menu, in the columns of the list header. The
// name column takes clicks (Shift and Ctrl as a file manager does) and double
// clicks, and starts drags of Drive items; a folder row takes drops of Drive
// items (moved into it) and of local files (uploaded into it).
Item {
    id: row

    required property var browser
    required property bool compact
    required property real iconScale

    required property int index
    required property string fileId
    required property string name
    required property bool isFolder
    required property string iconName
    required property string formattedSize
    required property string modifiedText
    required property bool starred
    required property string favoriteHelp
    required property bool selected
    required property bool inSharedDrive

    readonly property bool writable: browser.actions.writable
    readonly property bool dropTarget: browser.drops.dropTargetFolderId === fileId
    readonly property bool starBusy: browser.actions.favoriteMutations.indexOf(fileId) >= 0
    readonly property real listIconSize: Math.max(15 * iconScale, 11)
    property bool hovered: rowHover.hovered

    // The item menu, for the row's item; `fromRowButton` when "..." asked.
    signal menuRequested(string id, bool fromRowButton)

    objectName: "row-" + fileId
    width: ListView.view ? ListView.view.width : implicitWidth
    implicitHeight: columns.implicitHeight + 26
    height: implicitHeight + 1
    z: dragProxy.Drag.active ? 10 : 0

    Rectangle {
        id: rowBackground
        anchors.fill: parent
        anchors.bottomMargin: 1
        color: row.dropTarget ? Qt.rgba(0.298, 0.235, 0.776, 0.14)
             : row.selected ? Qt.rgba(0.298, 0.235, 0.776, 0.06)
             : row.hovered ? KoviTheme.surface : "transparent"
        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    }
    Rectangle {
        objectName: "dropRing"
        visible: row.dropTarget
        anchors.fill: rowBackground
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: 6
        color: "transparent"
        border.width: 1.5
        border.color: KoviTheme.accentLight
    }
    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: KoviTheme.border
    }

    HoverHandler { id: rowHover }
    // The item menu on the whole row.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: row.menuRequested(row.fileId, false)
    }

    Row {
        id: columns
        x: 16
        width: row.width - 32
        anchors.verticalCenter: rowBackground.verticalCenter

        // Checkbox: toggles this one item, whatever the modifiers.
        Item {
            objectName: "checkbox"
            width: 36
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.CheckBox
            Accessible.name: row.name
            Accessible.checked: row.selected
            KoviIcon {
                anchors.centerIn: parent
                name: row.selected ? "checkmark.square.fill" : "square"
                size: 13
                color: row.selected ? KoviTheme.accentLight : KoviTheme.textTertiary
            }
            MouseArea {
                anchors.fill: parent
                onClicked: row.browser.files.toggleItem(row.fileId)
            }
        }

        Item {
            id: nameColumn
            objectName: "nameColumn"
            width: parent.width - 36 - (row.compact ? 72 + 64 : 150 + 90 + 120 + 88)
            height: Math.max(nameRow.implicitHeight, 28)
            anchors.verticalCenter: parent.verticalCenter
            Row {
                id: nameRow
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                spacing: 8
                KoviIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.isFolder ? "folder.fill" : row.iconName
                    size: row.listIconSize
                    color: row.isFolder ? KoviTheme.folder : KoviTheme.accentLight
                    Behavior on size { SpringAnimation { spring: 4; damping: 0.8 } }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - x
                    text: row.name
                    textFormat: Text.PlainText
                    font: KoviTheme.font13
                    color: KoviTheme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            MouseArea {
                id: nameArea
                anchors.fill: parent
                drag.target: dragProxy
                drag.threshold: 6
                drag.smoothed: false
                hoverEnabled: true
                onPressed: mouse => {
                    dragProxy.reset()
                    dragProxy.grabPoint = Qt.point(nameColumn.x + columns.x + mouse.x, columns.y + nameColumn.y + mouse.y)
                }
                onClicked: mouse => row.browser.files.clickItem(row.fileId, mouse.modifiers)
                onDoubleClicked: row.browser.actions.openItemWithId(row.fileId)
                onReleased: {
                    if (dragProxy.Drag.active)
                        dragProxy.Drag.drop()
                    row.browser.endDrag()
                    dragProxy.reset()
                }
                drag.onActiveChanged: {
                    if (drag.active)
                        dragProxy.preview = row.browser.beginDrag(row.fileId)
                }
                ToolTip.visible: containsMouse && !pressed && !drag.active && Window.window !== null
                ToolTip.text: "Clique para selecionar; Shift-clique seleciona um intervalo; Ctrl-clique alterna o item."
                ToolTip.delay: 800
            }
        }

        Row {
            id: locationColumn
            visible: !row.compact
            width: row.compact ? 0 : 150
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            // Re-read when the section changes (the column's title follows it too).
            readonly property string label: row.browser.locationColumnTitle !== "" ? row.browser.locationLabel(row.inSharedDrive) : ""
            Rectangle {
                width: 22
                height: 22
                radius: 11
                color: KoviTheme.surfaceRaised
                Text {
                    anchors.centerIn: parent
                    text: locationColumn.label.charAt(0).toUpperCase()
                    font: KoviTheme.font9Semibold
                    color: KoviTheme.textSecondary
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: 150 - 28
                text: locationColumn.label
                font: KoviTheme.font12
                color: KoviTheme.textSecondary
                elide: Text.ElideRight
            }
        }

        Text {
            width: row.compact ? 72 : 90
            anchors.verticalCenter: parent.verticalCenter
            text: row.isFolder ? "—" : row.formattedSize
            font.pixelSize: 12
            font.family: "DejaVu Sans Mono"
            color: KoviTheme.textSecondary
            elide: Text.ElideRight
        }

        Text {
            visible: !row.compact
            width: row.compact ? 0 : 120
            anchors.verticalCenter: parent.verticalCenter
            text: row.modifiedText
            font: KoviTheme.font12
            color: KoviTheme.textSecondary
            elide: Text.ElideRight
        }

        Item {
            width: row.compact ? 64 : 88
            height: 28
            anchors.verticalCenter: parent.verticalCenter
            Row {
                anchors.centerIn: parent
                spacing: 4
                Item {
                    objectName: "starButton"
                    visible: row.writable
                    width: 28
                    height: 28
                    opacity: row.starBusy ? 0.5 : 1
                    Accessible.role: Accessible.Button
                    Accessible.name: row.favoriteHelp
                    HoverHandler { id: starHover }
                    ToolTip.visible: starHover.hovered && Window.window !== null
                    ToolTip.delay: 600
                    ToolTip.text: row.favoriteHelp
                    KoviIcon {
                        anchors.centerIn: parent
                        name: row.starred ? "star.fill" : "star"
                        size: 13
                        font.weight: Font.Medium
                        color: row.starred ? KoviTheme.warning : KoviTheme.textTertiary
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: !row.starBusy
                        onClicked: row.browser.actions.runItemAction("toggleFavorite", row.fileId, true)
                    }
                }
                Item {
                    objectName: "rowMenuButton"
                    width: 28
                    height: 28
                    Accessible.role: Accessible.ButtonMenu
                    Accessible.name: "Ações"
                    KoviIcon {
                        anchors.centerIn: parent
                        name: "ellipsis"
                        size: 13
                        color: row.hovered ? KoviTheme.textSecondary : KoviTheme.textTertiary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: row.menuRequested(row.fileId, true)
                    }
                }
            }
        }
    }

    BrowserDragPreview {
        id: dragProxy
        dragSource: row
        batchType: row.browser.batchType
        Drag.active: nameArea.drag.active
    }

    DropArea {
        objectName: "rowDropArea"
        anchors.fill: parent
        keys: [row.browser.batchType, "text/uri-list"]
        onEntered: drag => {
            if (!row.isFolder || !row.browser.acceptsDropOn(row.fileId)) {
                drag.accepted = false
                return
            }
            row.browser.hoverRow(row.fileId, true)
        }
        onExited: row.browser.hoverRow(row.fileId, false)
        onDropped: drop => {
            const items = drop.keys.indexOf(row.browser.batchType) >= 0
            const accepted = items
                ? row.browser.dropItems(row.fileId, drop.source !== null, drop.getDataAsString(row.browser.batchType), true)
                : row.browser.dropFiles(row.fileId, drop.urls)
            if (accepted)
                drop.accept()
            else
                drop.accepted = false
        }
    }
}
