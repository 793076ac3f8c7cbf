import QtQuick

// A small labelled action of a failed row ("Repetir", "Abrir pasta"): symbol and
// title in the action's colour on a faint rounded rectangle of that colour.
Rectangle {
    id: chip

    property string icon
    property string title
    property string tint: "#9A85FF"
    readonly property color tintColor: tint

    signal activated()

    implicitWidth: row.implicitWidth + 18
    implicitHeight: row.implicitHeight + 10
    radius: 6
    color: Qt.rgba(tintColor.r, tintColor.g, tintColor.b, 0.12)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: activated()
    Keys.onSpacePressed: activated()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 5
        TransferGlyph { name: chip.icon; size: 10; color: chip.tintColor; anchors.verticalCenter: parent.verticalCenter }
        Text { text: chip.title; font: KoviTheme.font11Medium; color: chip.tintColor; anchors.verticalCenter: parent.verticalCenter }
    }
    TapHandler { onTapped: chip.activated() }
}
