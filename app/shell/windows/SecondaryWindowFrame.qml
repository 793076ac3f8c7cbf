import QtQuick
import QtQuick.Layouts

// The content of a window whose screen belongs to a subsystem not in this build:
// the window's title, one line on what it will hold, on the dark background.
Rectangle {
    id: frame

    property string heading
    property string detail

    color: KoviTheme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 460)
        spacing: 10

        KoviMark {
            Layout.alignment: Qt.AlignHCenter
            size: 44
        }
        Text {
            Layout.fillWidth: true
            text: frame.heading
            font: KoviTheme.font18Semibold
            color: KoviTheme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Text {
            Layout.fillWidth: true
            text: frame.detail
            font: KoviTheme.font13
            color: KoviTheme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
    }
}
