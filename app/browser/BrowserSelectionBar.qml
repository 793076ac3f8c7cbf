import QtQuick

// The selection bar beside the title, shown while visible items are selected:
// the count, "Baixar selecionados" (Ctrl+D while the bar shows) and "Limpar".
Row {
    id: bar

    required property var browser

    spacing: 8

    readonly property color accentTint: Qt.rgba(0.298, 0.235, 0.776, 1)

    Rectangle {
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: countRow.implicitWidth + 20
        implicitHeight: countRow.implicitHeight + 12
        radius: height / 2
        color: Qt.rgba(bar.accentTint.r, bar.accentTint.g, bar.accentTint.b, 0.10)
        border.width: 1
        border.color: Qt.rgba(bar.accentTint.r, bar.accentTint.g, bar.accentTint.b, 0.28)
        Row {
            id: countRow
            anchors.centerIn: parent
            spacing: 6
            KoviIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark.circle.fill"
                size: 11
                color: KoviTheme.accentLight
            }
            Text {
                objectName: "selectionCount"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.browser.selection.countText
                font: KoviTheme.font12Medium
                color: KoviTheme.textPrimary
            }
        }
    }

    Rectangle {
        objectName: "downloadSelected"
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: downloadRow.implicitWidth + 24
        implicitHeight: downloadRow.implicitHeight + 12
        radius: 6
        color: Qt.rgba(bar.accentTint.r, bar.accentTint.g, bar.accentTint.b, downloadHover.hovered ? 0.2 : 0.12)
        border.width: 1
        border.color: Qt.rgba(bar.accentTint.r, bar.accentTint.g, bar.accentTint.b, 0.32)
        Accessible.role: Accessible.Button
        Accessible.name: "Baixar selecionados"
        Row {
            id: downloadRow
            anchors.centerIn: parent
            spacing: 6
            KoviIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.down.circle.fill"
                size: 11
                color: KoviTheme.accentLight
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "Baixar selecionados"
                font: KoviTheme.font12Semibold
                color: KoviTheme.accentLight
            }
        }
        HoverHandler { id: downloadHover }
        TapHandler { onTapped: bar.browser.actions.downloadSelected() }
    }

    Text {
        objectName: "clearSelection"
        anchors.verticalCenter: parent.verticalCenter
        text: "Limpar"
        font: KoviTheme.font12
        color: clearHover.hovered ? KoviTheme.textSecondary : KoviTheme.textTertiary
        Accessible.role: Accessible.Button
        Accessible.name: text
        HoverHandler { id: clearHover }
        TapHandler { onTapped: bar.browser.selection.clearSelection() }
    }
}
