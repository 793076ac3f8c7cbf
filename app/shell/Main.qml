import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ApplicationWindow {
    id: window
    title: "Kovi Radurevava"
    width: 1100
    height: 720
    minimumWidth: 900
    minimumHeight: 600
    visible: true
    color: KoviTheme.background

    RowLayout {
        anchors.fill: parent
        spacing: 0

        // The icon rail, with the logo at its head.
        Rectangle {
            Layout.fillHeight: true
            Layout.preferredWidth: 56
            color: KoviTheme.sidebarBackground
            KoviMark {
                objectName: "railMark"
                size: 34
                anchors.horizontalCenter: parent.horizontalCenter
                y: 14
            }
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: KoviTheme.border
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            KoviWordmark {
                objectName: "welcomeWordmark"
                anchors.centerIn: parent
                implicitHeight: 72
            }
        }
    }
}
