pragma Singleton
import QtQuick

// The palette under the short name some views use; the same values as KoviTheme.
KoviThemeTokens {}
