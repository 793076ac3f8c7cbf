import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T

// The link sheet's plain buttons: an optional symbol (or a small spinner) and a
// title on a rounded rectangle of any fill, or on the accent gradient.
T.Button {
    id: control

    property string symbol
    property bool busy: false
    property color textColor: KoviTheme.accentLight
    property color fillColor: "transparent"
    property color borderColor: "transparent"
    property bool gradientFill: false
    // A pill (the type chips) rather than a rounded rectangle.
    property bool capsule: false
    property font labelFont: KoviTheme.font12Medium
    property real sidePadding: 12

    implicitHeight: 30
    implicitWidth: content.implicitWidth + 2 * sidePadding
    // The label is a plain child, centred: the template's contentItem is
    // deferred and would not take the row's id.
    contentItem: null
    padding: 0
    spacing: 6
    Accessible.name: text

    opacity: down ? 0.85 : 1

    background: Item {
        Rectangle {
            anchors.fill: parent
            visible: !control.gradientFill
            radius: control.capsule ? height / 2 : 7
            color: control.fillColor
            border.width: control.borderColor.a > 0 ? 1 : 0
            border.color: control.borderColor
        }
        KoviGradientRect {
            anchors.fill: parent
            visible: control.gradientFill
            radius: 7
        }
    }

    RowLayout {
        id: content
        anchors.centerIn: parent
        spacing: control.spacing
        KoviSpinner {
            objectName: "buttonSpinner"
            visible: control.busy
            running: control.busy
            size: 12
            color: control.textColor
        }
        KoviIcon {
            visible: !control.busy && control.symbol.length > 0
            name: control.symbol
            size: 13
            color: control.textColor
        }
        Text {
            objectName: "buttonLabel"
            text: control.text
            font: control.labelFont
            color: control.textColor
            elide: Text.ElideRight
        }
    }
}
