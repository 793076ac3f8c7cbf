pragma ComponentBehavior: Bound

import QtQuick

// The activity spinner of every view: eight spokes fading round the centre,
// turning while `running`. It draws across its whole `size`, however small: the
// style's BusyIndicator keeps a padding of its own and draws nothing at the 10 to
// 16 point sizes that rows and buttons use.
Item {
    id: spinner

    property real size: 14
    property color color: KoviTheme.textSecondary
    property bool running: true

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Indicator
    Accessible.name: "Carregando"

    Item {
        id: spokes
        anchors.centerIn: parent
        width: spinner.size
        height: spinner.size
        visible: spinner.running

        Repeater {
            model: 8
            Rectangle {
                id: spoke
                required property int index
                // At least 1.5 points wide so that a 10-point spinner still has
                // spokes a pixel can show.
                width: Math.max(1.5, spinner.size * 0.13)
                height: spinner.size * 0.3
                x: (spokes.width - width) / 2
                y: 0
                radius: width / 2
                antialiasing: true
                color: spinner.color
                opacity: 0.2 + 0.8 * spoke.index / 7
                transform: Rotation {
                    origin.x: spoke.width / 2
                    origin.y: spokes.height / 2
                    angle: spoke.index * 45
                }
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && spinner.visible
        }
    }
}
