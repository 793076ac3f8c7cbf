import QtQuick

// The application's one dark palette, type scale and gradients. The interface never
// follows the system's light or dark appearance: every colour is a fixed sRGB value.
// Sizes are design points, which are logical pixels on screen (pixelSize, never
// pointSize, so that a 13-point text is as large as on the platform the design was
// made for, whatever the screen's dots per inch).
//
// This type is instantiated twice, as the singletons KoviTheme and Theme: some views
// know the palette under the shorter name. Both read this one definition.
// Views that describe a colour by its role find it here as: dark accent = accent,
// violet = accentLight (also accentSoft), screen background of the sign-in screen =
// signInBackground, control or bar fill = surface, raised surface or badge fill =
// surfaceRaised, hairline or separator = border, amber = warning, folder amber =
// folder, green = success, upload green = upload, red = danger, brand gradient =
// markGradient. Muted texts: #9F9FA3 is textSecondary, #85858D textTertiary.
QtObject {
    // Colours
    readonly property color accent: hex("#4C3CC6")
    readonly property color accentLight: hex("#9A85FF")
    // The same light accent under the name some views use for it.
    readonly property color accentSoft: accentLight
    readonly property color background: hex("#13131A")
    readonly property color sidebarBackground: hex("#131317")
    readonly property color surface: hex("#19191E")
    readonly property color surfaceRaised: hex("#1E1E23")
    readonly property color border: Qt.rgba(1, 1, 1, 0.06)
    readonly property color textPrimary: "white"
    readonly property color textSecondary: hex("#9F9FA3")
    readonly property color textTertiary: hex("#85858D")
    readonly property color success: hex("#33C85A")
    readonly property color warning: hex("#FFB800")
    readonly property color danger: hex("#F24343")
    readonly property color folder: hex("#FFCA28")
    readonly property color upload: hex("#34D399")
    readonly property color orange: hex("#FF6B35")
    readonly property color youTube: hex("#FF0000")
    readonly property color tikTok: "white"
    readonly property color signInBackground: Qt.rgba(0.07, 0.07, 0.09, 1)

    // Linear gradients. `start` and `end` are unit points of the filled rectangle
    // (0,0 top leading, 1,1 bottom trailing); KoviGradientRect draws them.
    readonly property var accentGradient: ({
        start: Qt.point(0, 0), end: Qt.point(1, 1),
        stops: [{ position: 0, color: accent }, { position: 1, color: accentLight }]
    })
    readonly property var markGradient: ({
        start: Qt.point(0, 0), end: Qt.point(0, 1),
        stops: [{ position: 0, color: hex("#6B55F0") },
                { position: 0.55, color: hex("#3A2DA8") },
                { position: 1, color: hex("#1A1446") }]
    })
    readonly property var instagramGradient: ({
        start: Qt.point(0, 0), end: Qt.point(1, 1),
        stops: [{ position: 0, color: hex("#833AB4") },
                { position: 0.5, color: hex("#E1306C") },
                { position: 1, color: hex("#F77737") }]
    })

    // Fonts: the system font; a token without a weight is regular.
    readonly property font font32: Qt.font({ pixelSize: 32 })
    readonly property font font26Semibold: Qt.font({ pixelSize: 26, weight: Font.DemiBold })
    readonly property font font22Black: Qt.font({ pixelSize: 22, weight: Font.Black })
    readonly property font font18Semibold: Qt.font({ pixelSize: 18, weight: Font.DemiBold })
    readonly property font font13: Qt.font({ pixelSize: 13 })
    readonly property font font13Medium: Qt.font({ pixelSize: 13, weight: Font.Medium })
    readonly property font font13Semibold: Qt.font({ pixelSize: 13, weight: Font.DemiBold })
    readonly property font font12: Qt.font({ pixelSize: 12 })
    readonly property font font12Medium: Qt.font({ pixelSize: 12, weight: Font.Medium })
    readonly property font font12Semibold: Qt.font({ pixelSize: 12, weight: Font.DemiBold })
    readonly property font font11: Qt.font({ pixelSize: 11 })
    readonly property font font11Medium: Qt.font({ pixelSize: 11, weight: Font.Medium })
    readonly property font font10: Qt.font({ pixelSize: 10 })
    readonly property font font10Semibold: Qt.font({ pixelSize: 10, weight: Font.DemiBold })
    readonly property font font9Semibold: Qt.font({ pixelSize: 9, weight: Font.DemiBold })
    readonly property font font9Bold: Qt.font({ pixelSize: 9, weight: Font.Bold })

    // An opaque sRGB colour from a hex text such as "#4C3CC6". Everything that is not
    // a letter or digit is trimmed from both ends; the rest is read as one unsigned
    // 64-bit hex number (an optional "0x" first, reading stops at the first non-hex
    // character, nothing readable gives 0; a number too large for 64 bits reads as
    // all ones) and its low 24 bits are red, green and blue. So "#FFF" is not
    // expanded (it is 0x000FFF) and "FF4C3CC6" keeps its last six digits.
    function hex(text: string): color {
        const trimmed = String(text).replace(/^[^A-Za-z0-9]+|[^A-Za-z0-9]+$/g, "")
        const body = /^0[xX]/.test(trimmed) ? trimmed.slice(2) : trimmed
        const digits = /^[0-9A-Fa-f]*/.exec(body)[0].replace(/^0+/, "")
        const low24 = digits.length > 16 ? 0xFFFFFF
                                         : (digits.length === 0 ? 0 : parseInt(digits.slice(-6), 16))
        return Qt.rgba(((low24 >> 16) & 0xFF) / 255, ((low24 >> 8) & 0xFF) / 255, (low24 & 0xFF) / 255, 1)
    }
}
