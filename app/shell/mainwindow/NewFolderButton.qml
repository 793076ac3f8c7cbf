import QtQuick
import QtQuick.Layouts

// The header's "Nova pasta" button.
Rectangle {
    id: button

    signal activated()

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 14
    radius: 8
    color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, hover.hovered ? 0.2 : 0.12)
    border.width: activeFocus ? 2 : 1
    border.color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, activeFocus ? 0.9 : 0.3)
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: "Nova pasta"
    Accessible.onPressAction: button.activated()
    Keys.onSpacePressed: button.activated()

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 5
        KoviIcon { name: "folder.badge.plus"; size: 13; color: KoviTheme.textPrimary }
        Text { text: "Nova pasta"; font: KoviTheme.font13Medium; color: KoviTheme.textPrimary }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: button.activated() }
}
