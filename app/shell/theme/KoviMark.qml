import QtQuick

// The logo's square symbol: a white cloud with a downward arrow on a rounded tile
// of the mark gradient. Drawn as vectors at any size; decorative, so screen
// readers skip it.
Canvas {
    id: root

    // Side of the square, in points; every measure below is in hundredths of it.
    property real size: 44
    readonly property real unit: size / 100

    readonly property real tileRadius: 22.5 * unit
    readonly property rect cloudBody: Qt.rect(20 * unit, 54 * unit, 60 * unit, 21 * unit)
    readonly property real cloudBodyRadius: 10.5 * unit
    // Circles inscribed in the squares (x, y, side) of the left, top and right puffs.
    readonly property var cloudPuffs: [Qt.rect(22 * unit, 43 * unit, 26 * unit, 26 * unit),
                                       Qt.rect(35 * unit, 27 * unit, 38 * unit, 38 * unit),
                                       Qt.rect(57 * unit, 46 * unit, 22 * unit, 22 * unit)]
    readonly property real arrowLineWidth: 5.5 * unit

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size
    Accessible.ignored: true

    onSizeChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()

        ctx.beginPath()
        KoviPaths.addContinuousRoundedRect(ctx, 0, 0, size, size, tileRadius)
        ctx.fillStyle = KoviPaths.canvasGradient(ctx, KoviTheme.markGradient, 0, 0, size, size)
        ctx.fill()

        // The cloud is one region: the body and the puffs are added to one path, all
        // clockwise, and filled under the non-zero rule, which takes their union.
        ctx.fillRule = Qt.WindingFill
        ctx.beginPath()
        KoviPaths.addContinuousRoundedRect(ctx, cloudBody.x, cloudBody.y, cloudBody.width,
                                           cloudBody.height, cloudBodyRadius)
        for (const puff of cloudPuffs)
            KoviPaths.addCircle(ctx, puff.x + puff.width / 2, puff.y + puff.width / 2, puff.width / 2)
        ctx.fillStyle = "white"
        ctx.fill()

        // The arrow takes the tile's gradient at each height, so that it reads as cut
        // out of the cloud.
        ctx.beginPath()
        ctx.moveTo(50 * unit, 49 * unit)
        ctx.lineTo(50 * unit, 64 * unit)
        ctx.moveTo(43.5 * unit, 57.5 * unit)
        ctx.lineTo(50 * unit, 64 * unit)
        ctx.lineTo(56.5 * unit, 57.5 * unit)
        ctx.strokeStyle = KoviPaths.canvasGradient(ctx, KoviTheme.markGradient, 0, 0, size, size)
        ctx.lineWidth = arrowLineWidth
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.miterLimit = 10
        ctx.stroke()
    }
}
