import QtQuick
import QtQuick.Controls

// The line between groups of a menu: a faint hairline inset from the menu's
// edges, as quiet as the menu's own border.
MenuSeparator {
    leftPadding: 10
    rightPadding: 10
    topPadding: 4
    bottomPadding: 4

    contentItem: Rectangle {
        implicitWidth: 200
        implicitHeight: 1
        color: Qt.rgba(1, 1, 1, 0.08)
    }
}
