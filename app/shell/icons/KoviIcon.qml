import QtQuick

// A system symbol, by its name ("folder.fill", "wifi.slash", …), drawn with the
// glyph that Symbols gives it, at `size` points in `color`.
Text {
    id: root

    property string name
    property real size: 13

    text: Symbols.glyph(name)
    color: KoviTheme.textPrimary
    font.family: Symbols.fontFamily
    font.pixelSize: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
    Accessible.ignored: true
}
