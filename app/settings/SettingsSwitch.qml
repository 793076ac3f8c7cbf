import QtQuick
import QtQuick.Templates as T
import Kovi

// The switch every toggle of the settings is drawn as, tinted with the theme's
// violet when on. It has no label of its own: the row's label describes it.
T.Switch {
    id: control

    implicitWidth: 38
    implicitHeight: 22
    padding: 0

    indicator: Rectangle {
        x: control.width - width
        y: (control.height - height) / 2
        width: 38
        height: 22
        radius: 11
        color: control.checked ? KoviTheme.accent : KoviTheme.surfaceRaised
        border.width: 1
        border.color: control.checked ? KoviTheme.accent : Qt.rgba(1, 1, 1, 0.12)

        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: control.checked ? "white" : KoviTheme.textSecondary
            Behavior on x { NumberAnimation { duration: 120 } }
        }
    }
    contentItem: Item {}
}
