import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T

// The red strip at the top of the main window while the system is offline, with a
// button that reloads what the Drive browser shows. It takes no space while the
// monitor reports a connection. The banner goes away only when the monitor sees a
// usable path again, never because a retry finished.
Item {
    id: banner

    // The observed NetworkMonitor (anything with an `isConnected` property).
    property var net: null
    // True from a press of the retry button until the host calls retryFinished().
    property bool retrying: false

    // The host reloads the Drive view, then calls retryFinished().
    signal retryRequested()

    readonly property bool shown: net !== null && net !== undefined && !net.isConnected

    implicitWidth: row.implicitWidth + 32
    implicitHeight: shown ? row.implicitHeight + 20 : 0
    height: implicitHeight
    clip: true
    visible: strip.opacity > 0

    function retry() {
        if (retrying)
            return
        retrying = true
        retryRequested()
    }

    function retryFinished() {
        retrying = false
    }

    Behavior on implicitHeight { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

    Rectangle {
        id: strip
        objectName: "offlineStrip"
        width: parent.width
        height: row.implicitHeight + 20
        color: "#C0392B"
        // Comes in from the top edge while fading in, and leaves the same way.
        y: banner.shown ? 0 : -height
        opacity: banner.shown ? 1 : 0
        Behavior on y { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.InOutQuad } }

        Row {
            id: row
            x: 16
            width: parent.width - 32
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10

            KoviIcon {
                name: "wifi.slash"
                size: 13
                font.weight: Font.DemiBold
                color: "white"
                anchors.verticalCenter: parent.verticalCenter
            }

            Text {
                objectName: "offlineMessage"
                text: "Sem conexão — algumas funções podem estar indisponíveis"
                textFormat: Text.PlainText
                font: KoviTheme.font12
                color: Qt.rgba(1, 1, 1, 0.9)
                elide: Text.ElideRight
                width: Math.max(0, row.width - 20 - 13 - retryButton.width)
                anchors.verticalCenter: parent.verticalCenter
            }

            T.Button {
                id: retryButton
                objectName: "offlineRetryButton"
                enabled: !banner.retrying
                padding: 0
                leftPadding: 10
                rightPadding: 10
                topPadding: 5
                bottomPadding: 5
                implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
                implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
                anchors.verticalCenter: parent.verticalCenter
                onClicked: banner.retry()

                contentItem: Row {
                    spacing: 5

                    KoviSpinner {
                        objectName: "offlineRetrySpinner"
                        visible: banner.retrying
                        running: banner.retrying
                        size: 10
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }

                    KoviIcon {
                        objectName: "offlineRetryArrow"
                        visible: !banner.retrying
                        name: "arrow.clockwise"
                        size: 11
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }

                    Text {
                        text: "Tentar novamente"
                        textFormat: Text.PlainText
                        font: KoviTheme.font11Medium
                        color: "white"
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }

                background: Rectangle {
                    radius: height / 2
                    color: Qt.rgba(1, 1, 1, 0.2)
                }
            }
        }
    }
}
