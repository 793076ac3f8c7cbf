import QtQuick
import QtQuick.Controls
import Kovi

// qmllint disable
// The linter of this Qt cannot follow a C++ item of the module (ThumbnailView)
// back to QtQuick's painted item and would report it as unresolved; the views'
// tests load this file and fail on any warning instead.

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
        BusyIndicator {
            anchors.centerIn: parent
            running: parent.visible
            scale: 0.45
            palette.dark: KoviTheme.textTertiary
        }
    }
    ThumbnailView {
        id: thumbnail
        anchors.fill: parent
    }
}
