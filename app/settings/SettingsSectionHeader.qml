import QtQuick
import Kovi

// The first line of every settings section: its sidebar symbol and its title.
Row {
    property string symbol
    property string title

    spacing: 10

    KoviIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: parent.symbol
        size: 16
        color: KoviTheme.accentLight
    }
    Text {
        objectName: "settingsSectionTitle"
        anchors.verticalCenter: parent.verticalCenter
        text: parent.title
        font.pixelSize: 20
        font.weight: Font.Bold
        color: KoviTheme.textPrimary
    }
}
