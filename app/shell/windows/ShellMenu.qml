import QtQuick
import QtQuick.Controls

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

    delegate: MenuItem {
        id: item
        implicitHeight: 28
        leftPadding: 14
        rightPadding: 14
        contentItem: Item {
            implicitWidth: label.implicitWidth + shortcutLabel.implicitWidth + 32
            Text {
                id: label
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: item.text
                font: KoviTheme.font13
                color: item.enabled ? (item.highlighted ? "white" : KoviTheme.textPrimary) : KoviTheme.textTertiary
            }
            Text {
                id: shortcutLabel
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: item.action && item.action.shortcut ? String(item.action.shortcut) : ""
                font: KoviTheme.font12
                color: item.highlighted ? Qt.rgba(1, 1, 1, 0.8) : KoviTheme.textTertiary
            }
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
