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
    property real cornerRadius: 7
    property real symbolSize: 13

    implicitHeight: 30
    implicitWidth: content.implicitWidth + 2 * sidePadding
    // The label is a plain child, centred: the template's contentItem is
    // deferred and would not take the row's id.
    contentItem: null
    padding: 0
    spacing: 6
    Accessible.name: text

    opacity: down ? 0.85 : 1
    // Tab reaches every button; Space (the template's) and Return press it.
    focusPolicy: Qt.StrongFocus
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    background: Item {
        Rectangle {
            anchors.fill: parent
            visible: !control.gradientFill
            radius: control.capsule ? height / 2 : control.cornerRadius
            color: control.fillColor
            border.width: control.borderColor.a > 0 ? 1 : 0
            border.color: control.borderColor
        }
        KoviGradientRect {
            anchors.fill: parent
            visible: control.gradientFill
            radius: control.cornerRadius
        }
        // Where the keyboard is.
        Rectangle {
            objectName: "focusRing"
            anchors.fill: parent
            anchors.margins: -2
            visible: control.visualFocus
            radius: (control.capsule ? height / 2 : control.cornerRadius) + 2
            color: "transparent"
            border.width: 2
            border.color: KoviTheme.accentLight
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
            size: control.symbolSize
            color: control.textColor
        }
        Text {
            visible: control.text.length > 0
            objectName: "buttonLabel"
            text: control.text
            font: control.labelFont
            color: control.textColor
            elide: Text.ElideRight
        }
    }
}
