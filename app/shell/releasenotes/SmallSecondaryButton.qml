import QtQuick
import QtQuick.Templates as T

// The compact secondary button: a 12-point semibold label, 10 points of padding
// at each side, 26 high, on the raised surface with a hairline border (fainter
// while pressed).
T.Button {
    id: control

    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: 26
    leftPadding: 10
    rightPadding: 10
    topPadding: 0
    bottomPadding: 0
    hoverEnabled: false
    Accessible.name: text

    contentItem: Text {
        text: control.text
        font: KoviTheme.font12Semibold
        color: KoviTheme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: 6
        color: KoviTheme.surfaceRaised
        opacity: control.down ? 0.7 : 1
        border.width: 1
        border.color: control.activeFocus ? KoviTheme.accentLight : KoviTheme.border
    }
}
