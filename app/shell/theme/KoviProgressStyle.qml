import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The progress bar of transfers: a fully rounded track across the width it is
// given, `height` points thick (4 unless set), and over it from the leading edge a
// fill in `color` as wide as the completed fraction. An indeterminate bar, or one
// at 0 or below, shows the track only. Fraction changes glide over 0.3 s.
T.ProgressBar {
    id: control

    property color color: KoviTheme.accentLight
    // The completed fraction: 0 while indeterminate.
    readonly property real fraction: indeterminate ? 0 : position
    // The fraction on screen, which follows `fraction` smoothly. The fill glides
    // when the progress moves, never when the bar itself is resized.
    property real shownFraction: fraction
    Behavior on shownFraction { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    implicitWidth: 120
    implicitHeight: 4
    Layout.fillWidth: true
    padding: 0

    background: Rectangle {
        implicitWidth: control.implicitWidth
        implicitHeight: control.implicitHeight
        radius: height / 2
        color: KoviTheme.surfaceRaised
    }

    contentItem: Item {
        Rectangle {
            objectName: "progressFill"
            height: parent.height
            width: Math.max(0, parent.width * control.shownFraction)
            visible: width > 0
            radius: height / 2
            color: control.color
        }
    }
}
