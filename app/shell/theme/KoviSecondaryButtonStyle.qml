import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The quiet button beside KoviPrimaryButtonStyle: same shape, size and pressed
// look, on the surface colour with a hairline border.
T.Button {
    id: control

    implicitWidth: Math.max(implicitBackgroundWidth, implicitContentWidth + 24)
    implicitHeight: 36
    Layout.fillWidth: true
    padding: 0
    hoverEnabled: false

    opacity: down ? 0.85 : 1
    scale: down ? 0.99 : 1
    Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    Behavior on scale { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }

    contentItem: Text {
        text: control.text
        font: KoviTheme.font13Medium
        color: control.enabled ? KoviTheme.textPrimary : KoviTheme.textTertiary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: KoviButtonFrame {
        fillColor: KoviTheme.surface
        borderColor: KoviTheme.border
    }
}
