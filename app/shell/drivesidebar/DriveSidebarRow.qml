import QtQuick
import QtQuick.Layouts

// A row of the Drive sidebar: symbol and title, a raised background when selected.
Rectangle {
    id: row

    property string title
    property string icon
    property real iconSize: 13
    property color tint: KoviTheme.accentLight
    property bool selected: false
    property real verticalPadding: 8

    signal activated()

    implicitHeight: content.implicitHeight + 2 * verticalPadding
    radius: 8
    color: selected ? KoviTheme.surfaceRaised : "transparent"
    border.width: activeFocus ? 1 : 0
    border.color: KoviTheme.accentLight
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: row.activated()
    Keys.onSpacePressed: row.activated()

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        KoviIcon {
            Layout.preferredWidth: 18
            name: row.icon
            size: row.iconSize
            color: row.selected ? row.tint : (row.icon === "externaldrive.fill"
                                              ? Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.7) : KoviTheme.textSecondary)
        }
        Text {
            Layout.fillWidth: true
            text: row.title
            font.pixelSize: row.icon === "externaldrive.fill" ? 12 : 13
            font.weight: row.selected ? Font.Medium : Font.Normal
            color: row.selected ? KoviTheme.textPrimary : KoviTheme.textSecondary
            elide: Text.ElideRight
        }
    }
    TapHandler { onTapped: row.activated() }
}
