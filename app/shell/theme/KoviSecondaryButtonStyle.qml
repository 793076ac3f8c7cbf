import QtQuick

// The quiet button beside KoviPrimaryButtonStyle: the surface colour with a hairline
// border; only its label dims while the button is disabled.
KoviButtonBase {
    labelFont: KoviTheme.font13Medium
    labelColor: enabled ? KoviTheme.textPrimary : KoviTheme.textTertiary
    fillColor: KoviTheme.surface
    borderColor: KoviTheme.border
}
