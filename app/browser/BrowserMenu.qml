import QtQuick
import QtQuick.Controls

// A dark menu drawn from a list of entries, as the browser's models give them:
// { label, symbol, action, destructive, checked } for an item ("checked" shows a
// checkmark in place of the symbol), { divider: true } for a separator and
// { header } for a section title. An item with a `run` function runs it;
// otherwise the menu reports its `action`.
Menu {
    id: menu

    property var entries: []

    signal chosen(string action)

    // As wide as its longest entry needs, and never narrower than 230: a long
    // title is never cut.
    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const entryItem = menu.itemAt(i)
            if (entryItem)
                widest = Math.max(widest, entryItem.implicitWidth)
        }
        return widest
    }

    padding: 5
    implicitWidth: Math.max(230, Math.ceil(widestEntry) + leftPadding + rightPadding)
    modal: false
    dim: false

    background: Rectangle {
        implicitWidth: 230
        radius: 8
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }

    Instantiator {
        model: menu.entries
        delegate: MenuItem {
            id: entryItem
            required property var modelData
            readonly property bool isDivider: modelData.divider === true || modelData.action === "divider"
            readonly property bool isHeader: modelData.header !== undefined
            readonly property color tint: modelData.destructive === true ? KoviTheme.danger : KoviTheme.textPrimary
            objectName: "menuEntry-" + (modelData.action !== undefined ? modelData.action : (modelData.label !== undefined ? modelData.label : ""))
            enabled: !isDivider && !isHeader
            height: isDivider ? 9 : 28
            text: isHeader ? modelData.header : (modelData.label !== undefined ? modelData.label : "")
            Accessible.name: text
            contentItem: Item {
                // What the entry's row needs, set by the row: an id inside a
                // deferred content item would make it immediate.
                property real rowWidth: 0
                implicitWidth: entryItem.isDivider ? 0 : rowWidth + 4
                implicitHeight: entryItem.isDivider ? 9 : 28
                Rectangle {
                    visible: entryItem.isDivider
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Qt.rgba(1, 1, 1, 0.08)
                }
                Row {
                    visible: !entryItem.isDivider
                    onImplicitWidthChanged: parent.rowWidth = x + implicitWidth
                    anchors.verticalCenter: parent.verticalCenter
                    x: entryItem.isHeader ? 2 : 4
                    spacing: 8
                    KoviIcon {
                        visible: !entryItem.isHeader
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        name: entryItem.isHeader || entryItem.isDivider ? "" : (entryItem.modelData.checked === true ? "checkmark" : entryItem.modelData.symbol)
                        size: 13
                        color: entryItem.modelData.checked === true ? KoviTheme.accentLight : entryItem.tint
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entryItem.text
                        font: entryItem.isHeader ? KoviTheme.font11Medium : KoviTheme.font13
                        color: entryItem.isHeader ? KoviTheme.textTertiary : entryItem.tint
                    }
                }
            }
            background: Rectangle {
                radius: 5
                color: entryItem.highlighted && entryItem.enabled ? Qt.rgba(0.298, 0.235, 0.776, 0.5) : "transparent"
            }
            onTriggered: {
                if (typeof modelData.run === "function")
                    modelData.run()
                else
                    menu.chosen(modelData.action)
            }
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        // The instantiator deletes its own objects: the menu only lets go of them.
        onObjectRemoved: (index, object) => {
            for (let i = 0; i < menu.count; ++i) {
                if (menu.itemAt(i) === object) {
                    menu.takeItem(i)
                    return
                }
            }
        }
    }
}
