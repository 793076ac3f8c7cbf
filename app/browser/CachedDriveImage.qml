import QtQuick
import QtQuick.Controls
import Kovi

// A grid cell's thumbnail: a placeholder with a small spinner while it loads,
// the image once it is there, and nothing when it could not be had.
Item {
    id: image

    property alias urlString: thumbnail.urlString
    property alias cornerRadius: thumbnail.cornerRadius
    readonly property alias status: thumbnail.status

    Rectangle {
        anchors.fill: parent
        visible: thumbnail.status === "loading"
        radius: image.cornerRadius
        color: KoviTheme.surfaceRaised
        KoviSpinner {
            anchors.centerIn: parent
            running: parent.visible
            size: Math.min(20, Math.max(10, Math.min(parent.width, parent.height) / 3))
            color: KoviTheme.textTertiary
        }
    }
    ThumbnailView {
        id: thumbnail
        anchors.fill: parent
    }
}
