import QtQuick

// The toast: one line at the bottom, 24 points above the edge, that comes up
// from the bottom and fades; the toast state decides what and how long. A text
// too long for the window wraps (up to three lines) instead of losing its end,
// where a notice names a folder; it is plain text, as it may hold a path.
Item {
    id: toast

    required property var toastState

    anchors.fill: parent

    Rectangle {
        id: capsule
        objectName: "toast"
        readonly property bool shown: toast.toastState.visible
        property string shownText: ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: shown ? toast.height - height - 24 : toast.height
        opacity: shown ? 1 : 0
        visible: opacity > 0
        width: Math.min(toastText.implicitWidth + 32, toast.width - 48)
        height: toastText.implicitHeight + 20
        radius: toastText.lineCount > 1 ? 12 : height / 2
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: KoviTheme.border
        Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastText.text
        // The text stays while the capsule leaves.
        onShownChanged: if (shown) shownText = toast.toastState.message
        Connections {
            target: toast.toastState
            function onMessageChanged() {
                if (toast.toastState.visible)
                    capsule.shownText = toast.toastState.message
            }
        }
        Text {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.min(implicitWidth, capsule.width - 32)
            text: capsule.shownText
            font: KoviTheme.font13Medium
            color: KoviTheme.textPrimary
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 3
            horizontalAlignment: lineCount > 1 ? Text.AlignLeft : Text.AlignHCenter
            elide: Text.ElideRight
        }
    }
}
