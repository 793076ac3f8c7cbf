import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T

// What the primary and secondary buttons share: the label centred across the full
// width the button is given, exactly its height (36 unless the caller sets one),
// the rounded frame, and the pressed look (opacity 0.85, scale 0.99, eased out over
// 0.12 s), and a ring while the keyboard is on it. The whole rectangle takes
// clicks; there is no padding and no hover look.
T.Button {
    id: control

    property font labelFont
    property color labelColor
    property color fillColor
    property color borderColor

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
        font: control.labelFont
        color: control.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: KoviButtonFrame {
        fillColor: control.fillColor
        borderColor: control.borderColor
    }

    // Where the keyboard is, once Tab has brought it here.
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        anchors.margins: -2
        visible: control.visualFocus
        radius: 12
        color: "transparent"
        border.width: 2
        border.color: KoviTheme.accentLight
    }
}
