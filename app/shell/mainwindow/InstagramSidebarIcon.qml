import QtQuick

// The small Instagram mark of the home screen's social cards: a 16 × 16 tile in
// the Instagram gradient with a white camera symbol.
Item {
    implicitWidth: 16
    implicitHeight: 16
    width: 16
    height: 16
    Accessible.ignored: true

    KoviGradientRect {
        anchors.fill: parent
        gradient: KoviTheme.instagramGradient
        radius: 4
    }
    KoviIcon {
        anchors.centerIn: parent
        name: "camera"
        size: 8
        font.weight: Font.DemiBold
        color: "white"
    }
}
