import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One chip of the Drive sections' quick-action row: a symbol and a title in a
// capsule, filled with the accent when it is the row's highlighted action.
Rectangle {
    id: chip

    property string icon
    property string title
    property bool highlighted: false
    property string tooltip

    signal activated()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 14
    radius: height / 2
    color: highlighted ? Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, hover.hovered ? 0.32 : 0.22)
                       : (hover.hovered ? KoviTheme.surfaceRaised : KoviTheme.surface)
    border.width: 1
    border.color: activeFocus ? KoviTheme.accentLight
                              : highlighted ? Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.5)
                                            : KoviTheme.border
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: tooltip
    Accessible.onPressAction: chip.activated()
    Keys.onSpacePressed: chip.activated()
    Keys.onReturnPressed: chip.activated()

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 6
        KoviIcon {
            name: chip.icon
            size: 12
            color: chip.highlighted ? KoviTheme.accentLight : KoviTheme.textSecondary
        }
        Text {
            text: chip.title
            font: KoviTheme.font12Medium
            color: chip.highlighted ? KoviTheme.textPrimary : KoviTheme.textSecondary
        }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: chip.activated() }
    ToolTip.visible: hover.hovered && chip.tooltip !== "" && Window.window !== null
    ToolTip.delay: 600
    ToolTip.text: chip.tooltip
}
