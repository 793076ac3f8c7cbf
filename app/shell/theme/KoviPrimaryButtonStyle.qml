import QtQuick

// The filled accent button. Drawn disabled (raised surface, tertiary label, fainter
// border) while the button is disabled.
KoviButtonBase {
    labelFont: KoviTheme.font13Semibold
    labelColor: enabled ? "white" : KoviTheme.textTertiary
    fillColor: enabled ? KoviTheme.accent : KoviTheme.surfaceRaised
    borderColor: Qt.rgba(1, 1, 1, enabled ? 0.12 : 0.08)
}
