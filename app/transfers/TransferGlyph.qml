import QtQuick

// A system symbol of the transfer views. "clock" (a waiting transfer) has no
// entry in the shared symbol table yet, so its glyph, the icon font's
// "schedule", is named here.
KoviIcon {
    text: name === "clock" ? "\ue8b5" : Symbols.glyph(name)
}
