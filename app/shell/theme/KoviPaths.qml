pragma Singleton
import QtQuick

// Path helpers for the views that draw on a Canvas (logo, gradient tiles).
QtObject {
    // How far a continuous ("squircle") corner of radius r reaches along each edge,
    // and the control points of its three cubic pieces, as multiples of r measured
    // from the corner. The curvature grows smoothly out of the straight edge instead
    // of jumping to 1/r as a circular arc does.
    readonly property real continuousReach: 1.52866483
    readonly property var continuousCorner: [
        [1.08849323, 0, 0.86840689, 0, 0.63149399, 0.07491100],
        [0.37282392, 0.16905899, 0.16905899, 0.37282392, 0.07491100, 0.63149399],
        [0, 0.86840689, 0, 1.08849323, 0, 1.52866483]
    ]

    // Adds a closed rounded rectangle, drawn clockwise from the top edge, to the
    // current path of `ctx`. Continuous corners need 1.53 r of straight edge; a
    // rectangle too small for that (a capsule, for one) gets circular corners with
    // the radius limited to half its shorter side.
    function addContinuousRoundedRect(ctx: var, x: real, y: real, w: real, h: real, radius: real) {
        const r = Math.max(0, radius)
        if (r * continuousReach > Math.min(w, h) / 2) {
            addCircularRoundedRect(ctx, x, y, w, h, Math.min(r, Math.min(w, h) / 2))
            return
        }
        // Corner frames: origin, direction along the incoming edge and toward the
        // outgoing edge, for the top-right, bottom-right, bottom-left, top-left corners.
        const corners = [
            { ox: x + w, oy: y, ax: -1, ay: 0, bx: 0, by: 1 },
            { ox: x + w, oy: y + h, ax: 0, ay: -1, bx: -1, by: 0 },
            { ox: x, oy: y + h, ax: 1, ay: 0, bx: 0, by: -1 },
            { ox: x, oy: y, ax: 0, ay: 1, bx: 1, by: 0 }
        ]
        const at = (c, along, across) => [c.ox + r * (along * c.ax + across * c.bx),
                                           c.oy + r * (along * c.ay + across * c.by)]
        const start = at(corners[3], 0, continuousReach)
        ctx.moveTo(start[0], start[1])
        for (const c of corners) {
            const p = at(c, continuousReach, 0)
            ctx.lineTo(p[0], p[1])
            for (const s of continuousCorner) {
                const c1 = at(c, s[0], s[1]), c2 = at(c, s[2], s[3]), end = at(c, s[4], s[5])
                ctx.bezierCurveTo(c1[0], c1[1], c2[0], c2[1], end[0], end[1])
            }
        }
        ctx.closePath()
    }

    function addCircularRoundedRect(ctx: var, x: real, y: real, w: real, h: real, r: real) {
        ctx.moveTo(x + r, y)
        ctx.lineTo(x + w - r, y)
        ctx.arcTo(x + w, y, x + w, y + r, r)
        ctx.lineTo(x + w, y + h - r)
        ctx.arcTo(x + w, y + h, x + w - r, y + h, r)
        ctx.lineTo(x + r, y + h)
        ctx.arcTo(x, y + h, x, y + h - r, r)
        ctx.lineTo(x, y + r)
        ctx.arcTo(x, y, x + r, y, r)
        ctx.closePath()
    }

    // Adds a closed circle, clockwise like the rectangles above, so that shapes
    // added to one path unite under the non-zero rule. (The canvas's own arc() does
    // not keep the direction asked of it for a full turn.)
    function addCircle(ctx: var, cx: real, cy: real, r: real) {
        const k = 0.5522847498 * r
        ctx.moveTo(cx + r, cy)
        ctx.bezierCurveTo(cx + r, cy + k, cx + k, cy + r, cx, cy + r)
        ctx.bezierCurveTo(cx - k, cy + r, cx - r, cy + k, cx - r, cy)
        ctx.bezierCurveTo(cx - r, cy - k, cx - k, cy - r, cx, cy - r)
        ctx.bezierCurveTo(cx + k, cy - r, cx + r, cy - k, cx + r, cy)
        ctx.closePath()
    }

    // A canvas gradient for one of KoviTheme's gradient tokens laid over the
    // rectangle (x, y, w, h): its unit start and end points become that rectangle's
    // corners or edges.
    function canvasGradient(ctx: var, token: var, x: real, y: real, w: real, h: real): var {
        const g = ctx.createLinearGradient(x + token.start.x * w, y + token.start.y * h,
                                           x + token.end.x * w, y + token.end.y * h)
        for (const stop of token.stops)
            g.addColorStop(stop.position, stop.color)
        return g
    }
}
