import QtQuick

// What a drag of Drive items moves inside the window: an invisible point that
// follows the pointer (the drag's position is where the item was grabbed), with
// the preview beside it: the item's symbol and name, or "doc.on.doc.fill" and
// "n itens" for several. The drag stays inside this window (an internal drag):
// its items are kept by the browser, and only drop targets of this window can
// take them.
Item {
    id: proxy

    required property Item dragSource
    required property string batchType
    // Where the item was grabbed, in the proxy's coordinates at rest.
    property point grabPoint: Qt.point(0, 0)
    // What DriveBrowser.beginDrag answered: count, text, symbol.
    property var preview: ({ count: 0, text: "", symbol: "" })

    width: 1
    height: 1
    Drag.source: dragSource
    Drag.keys: [batchType]
    Drag.dragType: Drag.Internal
    Drag.hotSpot.x: grabPoint.x
    Drag.hotSpot.y: grabPoint.y

    // Back where it started once a drag ends.
    function reset() {
        x = 0
        y = 0
    }

    Rectangle {
        visible: proxy.Drag.active
        x: proxy.grabPoint.x + 12
        y: proxy.grabPoint.y + 8
        width: previewRow.implicitWidth + 16
        height: previewRow.implicitHeight + 8
        radius: 6
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: KoviTheme.border

        Row {
            id: previewRow
            anchors.centerIn: parent
            spacing: 6
            KoviIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: proxy.preview.symbol
                size: 11
                color: KoviTheme.accentLight
            }
            Text {
                objectName: "dragPreviewText"
                anchors.verticalCenter: parent.verticalCenter
                text: proxy.preview.text
                font: KoviTheme.font11Medium
                color: KoviTheme.textPrimary
            }
        }
    }
}
