import QtQuick
import QtQuick.Layouts

// One of the link sheet's message rows: the resolver's warning (amber) or error
// (red), a triangle and the text on a lightly tinted rounded rectangle.
Rectangle {
    id: row

    property string message
    property color tint: KoviTheme.warning

    Layout.fillWidth: true
    implicitHeight: label.implicitHeight + 16
    radius: 8
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
    Accessible.role: Accessible.StaticText
    Accessible.name: message

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 8
        KoviIcon {
            Layout.alignment: label.lineCount > 1 ? Qt.AlignTop : Qt.AlignVCenter
            name: "exclamationmark.triangle.fill"
            size: 12
            color: row.tint
        }
        Text {
            id: label
            Layout.fillWidth: true
            text: row.message
            wrapMode: Text.Wrap
            maximumLineCount: 4
            elide: Text.ElideRight
            font: KoviTheme.font11
            color: row.tint
        }
    }
}
