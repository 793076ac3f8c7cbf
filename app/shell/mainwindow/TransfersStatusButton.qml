import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The header's transfers capsule: how many transfers are alive and how fast
// they move, red when one failed. A click opens the transfers panel.
Rectangle {
    id: status

    required property var windowState

    readonly property color tint: windowState.hasFailedTransfer ? KoviTheme.danger : KoviTheme.accentLight

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 14
    radius: height / 2
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
    border.width: activeFocus ? 2 : 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, activeFocus ? 0.8 : 0.25)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: "Transferências: " + windowState.transfersStatusText
    Accessible.onPressAction: windowState.openTransfers()
    Keys.onSpacePressed: windowState.openTransfers()

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        KoviIcon {
            name: status.windowState.hasFailedTransfer ? "exclamationmark.circle.fill" : "arrow.up.arrow.down.circle.fill"
            size: 13
            color: status.tint
        }
        Text {
            objectName: "transfersStatusText"
            text: status.windowState.transfersStatusText
            font: KoviTheme.font12Medium
            color: status.tint
        }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: status.windowState.openTransfers() }
    ToolTip.visible: hover.hovered && Window.window !== null
    ToolTip.delay: 600
    ToolTip.text: "Abrir transferências"
}
