import QtQuick
import QtQuick.Controls

// The small square action button of a transfer row: a symbol on a faint
// square of its own colour, or a spinner while the action is under way (the
// button then ignores clicks and says "Pausando…" or "Retomando…").
Rectangle {
    id: button

    property string icon
    property color tint: KoviTheme.textSecondary
    property string help
    property bool isBusy: false

    signal activated()

    readonly property string shownHelp: isBusy ? (icon === "play.fill" ? "Retomando\u2026" : "Pausando\u2026") : help

    implicitWidth: 26
    implicitHeight: 26
    radius: 6
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    activeFocusOnTab: enabled
    border.width: activeFocus ? 1 : 0
    border.color: KoviTheme.accentLight

    function trigger() {
        if (!isBusy && enabled)
            activated()
    }

    Accessible.role: Accessible.Button
    Accessible.name: shownHelp
    Accessible.onPressAction: trigger()
    Keys.onSpacePressed: trigger()

    KoviIcon {
        objectName: "rowActionGlyph"
        anchors.centerIn: parent
        visible: !button.isBusy
        name: button.icon
        size: 11
        color: button.tint
    }
    KoviSpinner {
        anchors.centerIn: parent
        visible: button.isBusy
        running: button.isBusy
        size: 10
        color: button.tint
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: button.trigger() }
    ToolTip.visible: hover.hovered && Window.window !== null
    ToolTip.delay: 600
    ToolTip.text: shownHelp
}
