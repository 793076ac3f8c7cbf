import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// The filled accent button: label centred across the full width it is given,
// exactly `height` points high (36 unless the caller sets another height). Drawn
// disabled when the button is disabled; dims and shrinks a little while pressed.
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
        font: KoviTheme.font13Semibold
        color: control.enabled ? "white" : KoviTheme.textTertiary
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: KoviButtonFrame {
        fillColor: control.enabled ? KoviTheme.accent : KoviTheme.surfaceRaised
        borderColor: Qt.rgba(1, 1, 1, control.enabled ? 0.12 : 0.08)
    }
}
