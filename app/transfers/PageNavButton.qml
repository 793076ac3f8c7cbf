import QtQuick
import QtQuick.Controls

// "Anteriores" / "Próximos" of the transfers pager: a title with an optional
// chevron on either side, dimmed while the page it leads to does not exist.
Rectangle {
    id: button

    property string title
    property string leadingIcon
    property string trailingIcon
    property string help

    signal activated()

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 24
    radius: 8
    color: KoviTheme.surfaceRaised
    opacity: enabled ? 1 : 0.4
    activeFocusOnTab: enabled
    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: if (enabled) activated()
    Keys.onSpacePressed: if (enabled) activated()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        TransferGlyph { visible: button.leadingIcon !== ""; name: button.leadingIcon; size: 9; color: KoviTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        Text { text: button.title; font: KoviTheme.font12; color: KoviTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
        TransferGlyph { visible: button.trailingIcon !== ""; name: button.trailingIcon; size: 9; color: KoviTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
    }
    HoverHandler { id: hover }
    TapHandler { enabled: button.enabled; onTapped: button.activated() }
    ToolTip.visible: hover.hovered && Window.window !== null
    ToolTip.delay: 600
    ToolTip.text: help
}
