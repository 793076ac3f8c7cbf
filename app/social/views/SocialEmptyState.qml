import QtQuick

// What the social screen shows while the queue holds nothing at all: the
// selected tab's symbol on a tile and an invitation to paste or search,
// centred in the width it is given.
Item {
    id: empty

    property string symbol

    objectName: "socialEmptyState"
    implicitHeight: column.implicitHeight

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 80
            height: 80
            radius: 20
            color: KoviTheme.surface
            KoviIcon {
                anchors.centerIn: parent
                name: empty.symbol
                size: 34
                color: KoviTheme.accentSoft
                opacity: 0.6
            }
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Pronto para baixar"
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: KoviTheme.textSecondary
        }
        Text {
            objectName: "socialEmptyHint"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Cole um link ou busque por nome acima"
            font: KoviTheme.font12
            color: KoviTheme.textTertiary
        }
    }
}
