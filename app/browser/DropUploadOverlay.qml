import QtQuick
import QtQuick.Shapes

// Shown while local files are dragged over the window where they can be
// uploaded: where they will go, and that a folder of the list takes them
// directly. It scales in from 97 % and fades.
Item {
    id: overlay

    property bool shown: false
    // The folder on screen ("Meu Drive" when none is open).
    property string destinationName: "Meu Drive"

    visible: opacity > 0
    opacity: shown ? 1 : 0
    scale: shown ? 1 : 0.97
    Behavior on opacity { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
    Behavior on scale { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }

    Rectangle {
        anchors.fill: parent
        anchors.margins: 20
        radius: 16
        color: Qt.rgba(0.075, 0.075, 0.102, 0.92)

        // The dashed edge: 10 on, 6 off, 2 wide, inside the shape.
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: KoviTheme.accentLight
                strokeWidth: 2
                fillColor: "transparent"
                strokeStyle: ShapePath.DashLine
                dashPattern: [5, 3]
                startX: 17; startY: 1
                PathLine { x: overlay.width - 40 - 17; y: 1 }
                PathArc { x: overlay.width - 40 - 1; y: 17; radiusX: 16; radiusY: 16 }
                PathLine { x: overlay.width - 40 - 1; y: overlay.height - 40 - 17 }
                PathArc { x: overlay.width - 40 - 17; y: overlay.height - 40 - 1; radiusX: 16; radiusY: 16 }
                PathLine { x: 17; y: overlay.height - 40 - 1 }
                PathArc { x: 1; y: overlay.height - 40 - 17; radiusX: 16; radiusY: 16 }
                PathLine { x: 1; y: 17 }
                PathArc { x: 17; y: 1; radiusX: 16; radiusY: 16 }
            }
        }

        Column {
            anchors.centerIn: parent
            spacing: 14
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 80
                height: 80
                radius: 40
                color: Qt.rgba(0.298, 0.235, 0.776, 0.15)
                KoviIcon {
                    anchors.centerIn: parent
                    name: "arrow.up.to.line.circle.fill"
                    size: 40
                    color: KoviTheme.accentLight
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Soltar para enviar ao Drive"
                font: KoviTheme.font18Semibold
                color: KoviTheme.textPrimary
            }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                implicitWidth: chipText.implicitWidth + 28
                implicitHeight: chipText.implicitHeight + 10
                radius: height / 2
                color: KoviTheme.surfaceRaised
                Text {
                    id: chipText
                    objectName: "overlayDestination"
                    anchors.centerIn: parent
                    text: overlay.destinationName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: KoviTheme.font13
                    color: KoviTheme.textTertiary
                }
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Ou solte sobre uma pasta da lista para enviar direto para dentro dela"
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
            }
        }
    }
}
