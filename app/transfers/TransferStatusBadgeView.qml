import QtQuick
import QtQuick.Controls

// The status capsule of a transfer row: symbol and word (or the percentage) in
// the status colour on a faint capsule of the same colour; a failed badge
// carries the failure message as its tooltip.
Rectangle {
    id: badge

    property string symbol
    property string text
    property string tint: "#85858D"
    property string tooltip

    readonly property color tintColor: tint

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Qt.rgba(tintColor.r, tintColor.g, tintColor.b, 0.1)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        TransferGlyph {
            visible: badge.symbol !== ""
            name: badge.symbol
            size: 10
            color: badge.tintColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "badgeText"
            text: badge.text
            font: KoviTheme.font11Medium
            color: badge.tintColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && badge.tooltip !== "" && Window.window !== null
    ToolTip.delay: 500
    ToolTip.text: badge.tooltip
}
