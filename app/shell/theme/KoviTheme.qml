pragma Singleton
import QtQuick

// The palette, type scale and gradients of every screen (see KoviThemeTokens).
KoviThemeTokens {}
