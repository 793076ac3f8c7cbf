import QtQuick

// A rounded rectangle with continuous corners filled with one of KoviTheme's
// gradient tokens, in that token's direction across this item's own rectangle.
Canvas {
    id: root

    // One of KoviTheme.accentGradient, markGradient, instagramGradient.
    property var gradient: KoviTheme.accentGradient
    property real radius: 0

    onGradientChanged: requestPaint()
    onRadiusChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.beginPath()
        KoviPaths.addContinuousRoundedRect(ctx, 0, 0, width, height, radius)
        ctx.fillStyle = KoviPaths.canvasGradient(ctx, gradient, 0, 0, width, height)
        ctx.fill()
    }
}
