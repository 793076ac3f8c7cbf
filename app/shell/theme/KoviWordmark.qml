import QtQuick

// The product name drawn from the two outlines of KoviLogoPaths: the word in
// `mainColor`, the second word in `subColor`. It keeps the outlines' aspect ratio
// and fits, centred, inside the space it is given.
Item {
    id: root

    property color mainColor: KoviTheme.textPrimary
    property color subColor: Qt.rgba(1, 1, 1, 0.72)

    readonly property real aspectRatio: KoviLogoPaths.boxWidth
    // The drawn size: the largest box of the aspect ratio inside this item.
    readonly property real drawnHeight: Math.min(height, width / aspectRatio)
    readonly property real drawnWidth: drawnHeight * aspectRatio

    implicitHeight: 38
    implicitWidth: implicitHeight * aspectRatio

    Accessible.role: Accessible.StaticText
    Accessible.name: "Kovi Radurevava"

    Canvas {
        id: canvas
        anchors.centerIn: parent
        width: root.drawnWidth
        height: root.drawnHeight
        Accessible.ignored: true

        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        Connections {
            target: root
            function onMainColorChanged() { canvas.requestPaint() }
            function onSubColorChanged() { canvas.requestPaint() }
        }

        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            if (height <= 0)
                return
            ctx.scale(height, height)
            ctx.fillRule = Qt.WindingFill
            ctx.beginPath()
            ctx.path = KoviLogoPaths.word
            ctx.fillStyle = root.mainColor
            ctx.fill()
            ctx.beginPath()
            ctx.path = KoviLogoPaths.subtitle
            ctx.fillStyle = root.subColor
            ctx.fill()
        }
    }
}
