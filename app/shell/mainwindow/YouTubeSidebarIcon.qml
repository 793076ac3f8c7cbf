import QtQuick

// The small YouTube mark of the home screen's social cards: a red tile of
// 18 × 13 with a white play sign, drawn rather than loaded.
Canvas {
    implicitWidth: 18
    implicitHeight: 13
    width: 18
    height: 13
    Accessible.ignored: true

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.beginPath()
        KoviPaths.addContinuousRoundedRect(ctx, 0, 0, 18, 13, 3)
        ctx.fillStyle = KoviTheme.youTube
        ctx.fill()
        ctx.beginPath()
        ctx.moveTo(5.5, 3.5)
        ctx.lineTo(5.5, 9.5)
        ctx.lineTo(12.5, 6.5)
        ctx.closePath()
        ctx.fillStyle = "white"
        ctx.fill()
    }
}
