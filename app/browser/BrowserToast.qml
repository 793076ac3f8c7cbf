import QtQuick
import QtQuick.Controls

// The toast: one line at the foot of the item it is declared in, 24 points above
// its edge and centred on it, that comes up from the bottom and fades; the toast
// state decides what and how long. The host declares it in the area it should
// keep to, clear of the window's rail and sidebars. It is a popup of its own,
// stacked above every sheet, dialog and menu of the window: those live in the
// window's overlay, over any plain item of the content. A text too long for
// the area wraps (up to three lines) instead of losing its end, where a notice
// names a folder; it is plain text, as it may hold a path.
Popup {
    id: toast

    required property var toastState
    // False in a view whose window shows the toasts over all of its content.
    property bool drawn: true

    readonly property bool shown: drawn && toastState !== null && toastState.visible
    property string shownText: ""
    readonly property real areaWidth: parent ? parent.width : 0
    readonly property real areaHeight: parent ? parent.height : 0

    // Above the sheets and dialogs, which stay at the overlay's own level.
    z: 1000
    modal: false
    focus: false
    closePolicy: Popup.NoAutoClose
    padding: 0
    background: Item {}
    width: toastText.width + 32
    height: toastText.implicitHeight + 20
    x: Math.round((areaWidth - width) / 2)
    y: shown ? areaHeight - height - 24 : areaHeight
    opacity: shown ? 1 : 0
    visible: shown || opacity > 0
    Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }
    Behavior on opacity { NumberAnimation { duration: 250; easing.type: Easing.InOutQuad } }

    // The text stays while the capsule leaves.
    onShownChanged: if (shown) shownText = toastState.message
    Connections {
        target: toast.toastState
        function onMessageChanged() {
            if (toast.shown)
                toast.shownText = toast.toastState.message
        }
    }

    // The text's width on one line. The shown text's own implicit width follows
    // its width once its lines are cut short, so it cannot set that width.
    Text {
        id: naturalText
        visible: false
        text: toast.shownText
        font: KoviTheme.font13Medium
        textFormat: Text.PlainText
    }

    // A plain child of the popup's content: the deferred contentItem would not
    // take the ids inside.
    Rectangle {
        id: capsule
        objectName: "toast"
        anchors.fill: parent
        radius: toastText.lineCount > 1 ? 12 : height / 2
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: KoviTheme.border
        Accessible.role: Accessible.AlertMessage
        Accessible.name: toastText.text
        Text {
            id: toastText
            objectName: "toastText"
            anchors.centerIn: parent
            width: Math.max(0, Math.min(naturalText.implicitWidth, toast.areaWidth - 48 - 32))
            text: toast.shownText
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
