import QtQuick
import QtQuick.Layouts
import Kovi

// The title of a settings row and, when given, its subtitle below it.
ColumnLayout {
    property string title
    property string subtitle

    spacing: 3

    Text {
        Layout.fillWidth: true
        text: parent.title
        font: KoviTheme.font13Medium
        color: KoviTheme.textPrimary
        wrapMode: Text.WordWrap
    }
    Text {
        Layout.fillWidth: true
        visible: parent.subtitle !== ""
        text: parent.subtitle
        font: KoviTheme.font11
        color: KoviTheme.textTertiary
        wrapMode: Text.WordWrap
    }
}
