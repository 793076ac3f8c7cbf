import QtQuick
import QtQuick.Layouts
import Kovi

// A framed card of a settings section, under an optional caption in small
// capitals. A card without a title shows only its content, with no caption space.
// Rows inside the card bring their own insets and are stacked without spacing.
ColumnLayout {
    id: card

    property string title
    default property alias content: body.data

    spacing: 0

    Text {
        visible: card.title !== ""
        text: card.title.toUpperCase()
        font.pixelSize: 9
        font.weight: Font.DemiBold
        font.letterSpacing: 1
        color: KoviTheme.textTertiary
        leftPadding: 2
        rightPadding: 2
        bottomPadding: 6
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight
        implicitWidth: body.implicitWidth
        radius: 10
        color: KoviTheme.surface
        clip: true

        ColumnLayout {
            id: body
            width: parent.width
            spacing: 0
        }

        // The outline is drawn over the content, inside the card's edge.
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: "transparent"
            border.width: 1
            border.color: KoviTheme.border
        }
    }
}
