import QtQuick
import Kovi

// The pause/resume button of a transfer row: the play glyph in violet while
// paused, the pause glyph in grey while running. `kind` is "download",
// "upload" or "folder" and only changes the tooltip.
KoviRowActionButton {
    id: button

    property bool isPaused: false
    property string kind: "download"

    signal pauseRequested()
    signal resumeRequested()

    icon: isPaused ? "play.fill" : "pause.fill"
    tint: isPaused ? KoviTheme.accentLight : KoviTheme.textSecondary
    help: TransferRowText.pauseResumeHelp(isPaused, kind, false)
    onActivated: isPaused ? resumeRequested() : pauseRequested()
}
