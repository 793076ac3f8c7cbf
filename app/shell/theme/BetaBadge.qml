import QtQuick

// The small "BETA" tag placed beside titles of features still in beta.
Rectangle {
    implicitWidth: label.implicitWidth + 10
    implicitHeight: label.implicitHeight + 3
    radius: 4
    color: Qt.rgba(KoviTheme.warning.r, KoviTheme.warning.g, KoviTheme.warning.b, 0.14)
    Accessible.role: Accessible.StaticText
    Accessible.name: "Beta"

    Text {
        id: label
        anchors.centerIn: parent
        text: "BETA"
        font.pixelSize: KoviTheme.font9Bold.pixelSize
        font.weight: KoviTheme.font9Bold.weight
        font.letterSpacing: 0.6
        color: KoviTheme.warning
        Accessible.ignored: true
    }
}
