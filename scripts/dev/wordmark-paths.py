#!/usr/bin/python3
"""Prints the two outline paths of the wordmark (the product word and the capitals
of the second word) as SVG path data in a box 2.21369 wide and 1 high, y downward.

The outlines are taken once from DejaVu Sans Bold (python3-fonttools) and committed
as data in app/shell/KoviLogoPaths.qml; the application never reads a font for its
logo. Run again only to redraw the logo:
    scripts/dev/wordmark-paths.py > /tmp/paths.txt
"""
from fontTools.pens.basePen import decomposeQuadraticSegment
from fontTools.pens.recordingPen import RecordingPen
from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
WIDTH = 2.21369
WORD, WORD_TOP, WORD_CAP = "KOVI", 0.0, 0.7085
SUB, SUB_TOP, SUB_CAP = "RADUREVAVA", 0.856, 0.144

font = TTFont(FONT)
glyphs = font.getGlyphSet()
cmap = font.getBestCmap()
glyf = font["glyf"]
# Height of the flat capitals: the top of "H" (this font's OS/2 table is too old
# to carry a cap height).
cap_height = glyf[cmap[ord("H")]].yMax


def outline(ch):
    pen = RecordingPen()
    glyphs[cmap[ord(ch)]].draw(pen)
    return pen.value


def ink_x(ops):
    xs = [p[0] for _, pts in ops for p in pts]
    return min(xs), max(xs)


def set_line(text, top, cap, squeeze):
    """Places the letters so that their ink spans exactly WIDTH: the letters are
    scaled to the cap height (and by `squeeze` horizontally) and the gaps between
    them are made equal."""
    scale = cap / cap_height
    letters = [outline(ch) for ch in text]
    inks = [ink_x(ops) for ops in letters]
    ink_total = sum((hi - lo) * scale * squeeze for lo, hi in inks)
    gap = (WIDTH - ink_total) / (len(text) - 1)
    commands = []
    cursor = 0.0
    for ops, (lo, hi) in zip(letters, inks):
        def pt(p):
            x = cursor + (p[0] - lo) * scale * squeeze
            y = top + cap - p[1] * scale
            return f"{x:.5f} {y:.5f}"
        current = None
        for op, pts in ops:
            if op == "moveTo":
                commands.append("M" + pt(pts[0]))
                current = pts[0]
            elif op == "lineTo":
                commands.append("L" + pt(pts[0]))
                current = pts[0]
            elif op == "qCurveTo":
                if pts[-1] is None:
                    raise SystemExit("closed off-curve contour not handled")
                for ctrl, end in decomposeQuadraticSegment(pts):
                    commands.append("Q" + pt(ctrl) + " " + pt(end))
                current = pts[-1]
            elif op == "curveTo":
                raise SystemExit("cubic outline not expected in a TrueType font")
            elif op in ("closePath", "endPath"):
                commands.append("Z")
        cursor += (hi - lo) * scale * squeeze + gap
    return "".join(commands), gap


for name, text, top, cap in (("word", WORD, WORD_TOP, WORD_CAP), ("subtitle", SUB, SUB_TOP, SUB_CAP)):
    squeeze = 1.0
    path, gap = set_line(text, top, cap, squeeze)
    # A word too wide for the box at its height is narrowed until its letters keep
    # a gap of a twentieth of the cap height between them.
    while gap < cap * 0.05:
        squeeze -= 0.01
        path, gap = set_line(text, top, cap, squeeze)
    print(f"{name} squeeze={squeeze:.2f} gap={gap:.5f}", file=__import__('sys').stderr)
    print(f'{name}: "{path}"')
