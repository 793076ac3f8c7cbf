pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Layouts

// A titled card of social downloads ("Em andamento" or "Concluídos"): the title,
// "Limpar" on the finished card only, and the rows with a line between each two.
ColumnLayout {
    id: section

    required property var screen
    required property string title
    required property var rows

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: section.title
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: KoviTheme.textPrimary
        }
        Item { Layout.fillWidth: true }
        LinkSheetButton {
            objectName: "socialClearFinished"
            visible: section.title === "Concluídos"
            implicitHeight: 20
            sidePadding: 4
            text: "Limpar"
            labelFont: KoviTheme.font11
            textColor: KoviTheme.textTertiary
            onClicked: section.screen.clearFinished()
        }
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: rowsColumn.implicitHeight + 2
        radius: 10
        color: KoviTheme.surface
        border.width: 1
        border.color: KoviTheme.border
        clip: true

        Column {
            id: rowsColumn
            x: 1
            y: 1
            width: parent.width - 2
            spacing: 1
            Repeater {
                model: section.rows
                delegate: Column {
                    id: entry
                    required property bool isLast
                    required property var model
                    width: rowsColumn.width
                    SocialDownloadRow {
                        width: entry.width
                        screen: section.screen
                        itemId: entry.model.itemId
                        title: entry.model.title
                        platformSymbol: entry.model.platformSymbol
                        platformName: entry.model.platformName
                        formatName: entry.model.formatName
                        speed: entry.model.speed
                        eta: entry.model.eta
                        status: entry.model.status
                        statusLine: entry.model.statusLine
                        offersRepair: entry.model.offersRepair
                        badgeSymbol: entry.model.badgeSymbol
                        badgeCaption: entry.model.badgeCaption
                        badgeColor: entry.model.badgeColor
                        badgeCapsule: entry.model.badgeCapsule
                        badgeSpinner: entry.model.badgeSpinner
                        badgeHelp: entry.model.badgeHelp
                        showsProgress: entry.model.showsProgress
                        progress: entry.model.progress
                        showsPauseResume: entry.model.showsPauseResume
                        isPaused: entry.model.isPaused
                        menuEntries: entry.model.menuEntries
                    }
                    Rectangle {
                        objectName: "socialRowSeparator"
                        visible: !entry.isLast
                        width: entry.width
                        height: 1
                        color: KoviTheme.border
                    }
                }
            }
        }
    }
}
