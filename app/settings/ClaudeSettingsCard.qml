import QtQuick
import QtQuick.Layouts
import Kovi

// The place of the Claude connection card at the foot of "Geral". The card
// itself (clients found, connect and disconnect, the control switch) comes with
// the external-control work; until then this frame holds its place, its
// identifier (the settings window scrolls to it) and its two inputs.
Rectangle {
    id: card

    // True once the settings window was asked to bring the card into view: the
    // card's connect button then answers the Return key.
    property bool focusConnect: false
    property var previewStatuses: undefined

    objectName: "claude-settings-card"
    implicitHeight: column.implicitHeight + 28
    radius: 10
    color: KoviTheme.surface
    border.width: 1
    border.color: KoviTheme.border

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 4
        Text {
            text: "Claude"
            font: KoviTheme.font13Semibold
            color: KoviTheme.textPrimary
        }
        Text {
            Layout.fillWidth: true
            text: "A conexão com o Claude ainda não está disponível nesta versão."
            font: KoviTheme.font11
            color: KoviTheme.textSecondary
            wrapMode: Text.WordWrap
        }
    }
}
