import QtQuick
import QtQuick.Layouts
import Kovi

// A settings row with a switch: the label at the left, the switch at the right.
// The switch shows `checked` and reports each change the user makes.
RowLayout {
    id: row

    property string title
    property string subtitle
    property bool checked
    signal toggledByUser(bool on)

    Layout.fillWidth: true
    Layout.leftMargin: 14
    Layout.rightMargin: 14
    Layout.topMargin: 12
    Layout.bottomMargin: 12
    spacing: 12

    SettingsRowLabel {
        Layout.fillWidth: true
        title: row.title
        subtitle: row.subtitle
    }
    SettingsSwitch {
        objectName: "switch"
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
