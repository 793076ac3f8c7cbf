import QtQuick
import QtQuick.Layouts
import Kovi

// A settings row with a switch: the label at the left, the switch at the right,
// both centred on the row. The switch shows `checked` and reports each change
// the user makes.
Item {
    id: row

    property string title
    property string subtitle
    property bool checked
    signal toggledByUser(bool on)

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 24
    implicitWidth: label.implicitWidth + toggle.implicitWidth + 40

    SettingsRowLabel {
        id: label
        anchors.left: parent.left
        anchors.right: toggle.left
        anchors.leftMargin: 14
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        title: row.title
        subtitle: row.subtitle
    }
    SettingsSwitch {
        id: toggle
        objectName: "switch"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        checked: row.checked
        Accessible.name: row.title
        onToggled: {
            row.toggledByUser(checked)
            // A press sets `checked` itself, which ends the binding; the stored
            // value leads again from here on.
            checked = Qt.binding(() => row.checked)
        }
    }
}
