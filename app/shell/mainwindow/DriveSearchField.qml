import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The Drive search field of the header: what the user types goes to the window
// state, which searches the Drive; the clear button empties it.
Rectangle {
    id: field

    required property var windowState

    function focusInput() {
        input.forceActiveFocus()
    }

    implicitWidth: 260
    implicitHeight: input.implicitHeight + 16
    radius: 8
    color: KoviTheme.surface
    border.width: 1
    border.color: input.activeFocus ? Qt.rgba(KoviTheme.accentLight.r, KoviTheme.accentLight.g,
                                              KoviTheme.accentLight.b, 0.5)
                                    : KoviTheme.border

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 8

        KoviIcon { name: "magnifyingglass"; size: 13; color: KoviTheme.textTertiary }

        TextField {
            id: input
            objectName: "driveSearchInput"
            Layout.fillWidth: true
            background: null
            padding: 0
            leftPadding: 0
            rightPadding: 0
            placeholderText: "Buscar no Drive..."
            placeholderTextColor: KoviTheme.textTertiary
            font: KoviTheme.font13
            color: KoviTheme.textPrimary
            selectionColor: KoviTheme.accent
            text: field.windowState.searchText
            onTextEdited: field.windowState.searchText = text
            Accessible.name: "Buscar no Drive"
        }

        KoviIcon {
            objectName: "clearSearch"
            visible: input.text !== ""
            name: "xmark.circle.fill"
            size: 12
            color: KoviTheme.textTertiary
            Accessible.ignored: false
            Accessible.role: Accessible.Button
            Accessible.name: "Limpar busca"
            Accessible.onPressAction: field.windowState.searchText = ""
            TapHandler { onTapped: field.windowState.searchText = "" }
        }
    }
}
