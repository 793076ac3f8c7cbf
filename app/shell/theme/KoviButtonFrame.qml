import QtQuick

// The shape behind the shared buttons: a rounded rectangle of radius 10 with
// continuous corners, filled, with a one-point border drawn inside its edge.
Canvas {
    id: root

    property color fillColor
    property color borderColor
    readonly property real radius: 10

    onFillColorChanged: requestPaint()
    onBorderColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.beginPath()
        KoviPaths.addContinuousRoundedRect(ctx, 0, 0, width, height, radius)
        ctx.fillStyle = fillColor
        ctx.fill()
        // Inset by half the line width so that the whole line lies inside the shape.
        ctx.beginPath()
        KoviPaths.addContinuousRoundedRect(ctx, 0.5, 0.5, width - 1, height - 1, radius - 0.5)
        ctx.strokeStyle = borderColor
        ctx.lineWidth = 1
        ctx.stroke()
    }
}
