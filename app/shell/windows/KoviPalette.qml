import QtQuick

// The dark palette that standard controls (menus, dialogs) draw with.
Palette {
    window: KoviTheme.surface
    windowText: KoviTheme.textPrimary
    base: KoviTheme.surfaceRaised
    alternateBase: KoviTheme.surface
    text: KoviTheme.textPrimary
    button: KoviTheme.surfaceRaised
    buttonText: KoviTheme.textPrimary
    brightText: "white"
    highlight: KoviTheme.accent
    highlightedText: "white"
    light: Qt.rgba(1, 1, 1, 0.12)
    midlight: Qt.rgba(1, 1, 1, 0.08)
    mid: Qt.rgba(1, 1, 1, 0.10)
    dark: KoviTheme.background
    shadow: "black"
    toolTipBase: KoviTheme.surfaceRaised
    toolTipText: KoviTheme.textPrimary
    placeholderText: KoviTheme.textTertiary
    disabled.windowText: KoviTheme.textTertiary
    disabled.text: KoviTheme.textTertiary
    disabled.buttonText: KoviTheme.textTertiary
}
