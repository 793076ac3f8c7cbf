import QtQuick

// A system symbol painted with one of KoviTheme's gradient tokens across the
// symbol's own square, for the few places that draw an icon in the brand
// gradient rather than in one colour (KoviIcon).
Canvas {
    id: root

    property string name
    property real size: 13
    // One of KoviTheme.accentGradient, markGradient, instagramGradient.
    property var gradient: KoviTheme.accentGradient
    readonly property string glyph: Symbols.glyph(name)

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    onGlyphChanged: requestPaint()
    onGradientChanged: requestPaint()
    onSizeChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()
    // The icon font may finish loading after the first paint.
    Connections {
        target: Symbols.loader
        function onStatusChanged() { root.requestPaint() }
    }

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.font = Math.round(size) + "px \"" + Symbols.fontFamily + "\""
        ctx.textAlign = "center"
        ctx.textBaseline = "middle"
        ctx.fillStyle = KoviPaths.canvasGradient(ctx, gradient, 0, 0, width, height)
        ctx.fillText(glyph, width / 2, height / 2)
    }
}
