import QtQuick
import QtQuick.Controls

// One button of the main window's icon rail: a 44 × 44 square with the
// section's symbol, an optional status dot and an optional "BETA" tag. The
// whole square takes clicks; the tooltip and the accessible name are one text.
Item {
    id: root

    property string icon
    property string label
    property bool selected: false
    property bool showsDot: false
    property color dotColor: KoviTheme.accentLight
    property bool showsBeta: false

    signal activated()

    implicitWidth: 44
    implicitHeight: 44
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: root.activated()
    Keys.onSpacePressed: root.activated()
    Keys.onReturnPressed: root.activated()

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: root.selected ? Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.2)
                             : "transparent"
        border.width: root.activeFocus ? 1 : 0
        border.color: KoviTheme.accentLight
    }

    KoviIcon {
        id: glyph
        anchors.centerIn: parent
        width: 24
        height: 24
        name: root.icon
        size: 18
        font.weight: root.selected ? Font.DemiBold : Font.Normal
        color: root.selected ? KoviTheme.textPrimary : KoviTheme.textTertiary
    }

    Rectangle {
        objectName: "railDot"
        visible: root.showsDot
        width: 7
        height: 7
        radius: 3.5
        color: root.dotColor
        x: glyph.x + glyph.width - width + 4
        y: glyph.y - 4
    }

    Rectangle {
        visible: root.showsBeta
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: -3
        width: beta.implicitWidth + 6
        height: beta.implicitHeight
        radius: 3
        color: KoviTheme.sidebarBackground
        Accessible.ignored: true

        Text {
            id: beta
            anchors.centerIn: parent
            text: "BETA"
            font.pixelSize: 7
            font.weight: Font.Black
            font.letterSpacing: 0.4
            color: KoviTheme.warning
        }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: root.activated() }
    ToolTip.visible: hover.hovered && Window.window !== null
    ToolTip.delay: 600
    ToolTip.text: root.label
}
