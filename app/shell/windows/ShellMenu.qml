import QtQuick
import QtQuick.Controls
import Kovi

// A drop-down menu of the menu bar in the dark theme.
Menu {
    id: menu

    topPadding: 6
    bottomPadding: 6

    background: Rectangle {
        implicitWidth: 260
        color: KoviTheme.surfaceRaised
        border.color: Qt.rgba(1, 1, 1, 0.10)
        radius: 8
    }

    // An item's title at the left and its shortcut at the right, apart.
    component ItemContent: Item {
        id: content
        property MenuItem menuItem
        implicitWidth: label.implicitWidth + shortcutLabel.implicitWidth + 32
        Text {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: content.menuItem.text
            font: KoviTheme.font13
            color: content.menuItem.enabled ? (content.menuItem.highlighted ? "white" : KoviTheme.textPrimary)
                                            : KoviTheme.textTertiary
        }
        Text {
            id: shortcutLabel
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: content.menuItem.action && content.menuItem.action.shortcut ? String(content.menuItem.action.shortcut) : ""
            font: KoviTheme.font12
            color: content.menuItem.highlighted ? Qt.rgba(1, 1, 1, 0.8) : KoviTheme.textTertiary
        }
    }

    delegate: MenuItem {
        id: item
        implicitHeight: 28
        leftPadding: 14
        rightPadding: 14
        contentItem: ItemContent {
            menuItem: item
        }
        background: Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 5
            anchors.rightMargin: 5
            radius: 5
            color: item.highlighted && item.enabled ? KoviTheme.accent : "transparent"
        }
    }
}
