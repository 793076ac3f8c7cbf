pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The first card of the social screen: the platform's header, the link field
// with "Colar" and its clear button, the last error, the format and quality
// chips, the destination row with "Alterar", and the add button. It keeps no
// state: it shows the screen model and hands it every change.
Rectangle {
    id: card

    required property var screen

    objectName: "socialInputCard"
    implicitHeight: column.implicitHeight + 32
    radius: 12
    color: KoviTheme.surface
    border.width: 1
    border.color: KoviTheme.border

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 14

        RowLayout {
            spacing: 8
            KoviIcon { name: card.screen.headerSymbol; size: 14; color: KoviTheme.accentSoft }
            Text {
                objectName: "socialHeaderTitle"
                text: card.screen.headerTitle
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: KoviTheme.textPrimary
            }
        }

        // The link (or, on the search tab, the words to search for).
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: linkRow.implicitHeight + 20
            radius: 8
            color: KoviTheme.surfaceRaised
            border.width: 1
            border.color: field.activeFocus ? Qt.rgba(KoviTheme.accentSoft.r, KoviTheme.accentSoft.g, KoviTheme.accentSoft.b, 0.5) : KoviTheme.border
            RowLayout {
                id: linkRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                KoviIcon { name: card.screen.linkSymbol; size: 13; color: KoviTheme.textTertiary }
                TextField {
                    id: field
                    objectName: "socialLinkField"
                    Layout.fillWidth: true
                    text: card.screen.urlText
                    placeholderText: card.screen.placeholder
                    placeholderTextColor: KoviTheme.textTertiary
                    font: KoviTheme.font13
                    color: KoviTheme.textPrimary
                    selectByMouse: true
                    background: null
                    padding: 0
                    onTextEdited: card.screen.urlText = text
                    // Return queues nothing: only the add button does.
                    Keys.onReturnPressed: event => event.accepted = true
                    Keys.onEnterPressed: event => event.accepted = true
                }
                LinkSheetButton {
                    objectName: "socialPasteButton"
                    implicitHeight: 22
                    sidePadding: 8
                    text: "Colar"
                    labelFont: KoviTheme.font11
                    textColor: KoviTheme.accentSoft
                    fillColor: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.15)
                    onClicked: card.screen.pasteLink()
                }
                LinkSheetButton {
                    objectName: "socialClearButton"
                    visible: card.screen.showsClear
                    implicitHeight: 20
                    sidePadding: 2
                    symbol: "xmark.circle.fill"
                    textColor: KoviTheme.textTertiary
                    Accessible.name: "Limpar link"
                    onClicked: card.screen.clearLink()
                }
            }
        }

        Rectangle {
            objectName: "socialErrorLine"
            visible: card.screen.fetchError.length > 0
            Layout.fillWidth: true
            implicitHeight: errorRow.implicitHeight + 20
            radius: 8
            color: Qt.rgba(KoviTheme.danger.r, KoviTheme.danger.g, KoviTheme.danger.b, 0.06)
            border.width: 1
            border.color: Qt.rgba(KoviTheme.danger.r, KoviTheme.danger.g, KoviTheme.danger.b, 0.2)
            RowLayout {
                id: errorRow
                anchors.fill: parent
                anchors.margins: 10
                spacing: 8
                KoviIcon { name: "xmark.circle.fill"; size: 13; color: KoviTheme.danger }
                Text {
                    Layout.fillWidth: true
                    text: card.screen.fetchError
                    font: KoviTheme.font12
                    color: KoviTheme.danger
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                }
            }
        }

        // Format, and quality while the format is video.
        Flickable {
            Layout.fillWidth: true
            implicitHeight: pickers.implicitHeight
            contentWidth: pickers.implicitWidth
            contentHeight: pickers.implicitHeight
            interactive: contentWidth > width
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            RowLayout {
                id: pickers
                spacing: 12
                ColumnLayout {
                    spacing: 4
                    Text { text: "Formato"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                    Row {
                        spacing: 6
                        Repeater {
                            model: [{ key: "video", symbol: "video.fill", text: "MP4" },
                                    { key: "audioOnly", symbol: "music.note", text: "MP3" }]
                            delegate: LinkSheetButton {
                                id: formatChip
                                required property var modelData
                                objectName: "socialFormat-" + formatChip.modelData.text
                                readonly property bool chosen: card.screen.format === formatChip.modelData.key
                                implicitHeight: 24
                                sidePadding: 10
                                spacing: 4
                                capsule: true
                                symbol: formatChip.modelData.symbol
                                text: formatChip.modelData.text
                                labelFont: KoviTheme.font11Medium
                                textColor: chosen ? "white" : KoviTheme.textSecondary
                                fillColor: chosen ? KoviTheme.accent : KoviTheme.surfaceRaised
                                onClicked: card.screen.setFormat(formatChip.modelData.key)
                            }
                        }
                    }
                }
                Rectangle {
                    visible: card.screen.format === "video"
                    implicitWidth: 1
                    implicitHeight: 36
                    color: KoviTheme.border
                }
                ColumnLayout {
                    objectName: "socialQualityPicker"
                    visible: card.screen.format === "video"
                    spacing: 4
                    Text { text: "Qualidade"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                    Row {
                        spacing: 6
                        Repeater {
                            model: card.screen.qualities
                            delegate: LinkSheetButton {
                                id: qualityChip
                                required property string modelData
                                objectName: "socialQuality-" + qualityChip.modelData
                                readonly property bool chosen: card.screen.quality === qualityChip.modelData
                                implicitHeight: 24
                                sidePadding: 10
                                capsule: true
                                text: qualityChip.modelData
                                labelFont: KoviTheme.font11Medium
                                textColor: chosen ? "white" : KoviTheme.textSecondary
                                fillColor: chosen ? KoviTheme.accent : KoviTheme.surfaceRaised
                                onClicked: card.screen.setQuality(qualityChip.modelData)
                            }
                        }
                    }
                }
            }
        }

        // Where the download goes.
        Rectangle {
            objectName: "socialDestinationRow"
            Layout.fillWidth: true
            implicitHeight: destinationRow.implicitHeight + 16
            radius: 8
            color: KoviTheme.surfaceRaised
            border.width: 1
            border.color: KoviTheme.border
            Accessible.role: Accessible.StaticText
            Accessible.name: "Destino do download"
            Accessible.description: card.screen.destinationDisplay
            HoverHandler { id: destinationHover }
            ToolTip.visible: destinationHover.hovered && Window.window !== null
            ToolTip.delay: 600
            ToolTip.text: card.screen.destinationPath
            RowLayout {
                id: destinationRow
                anchors.fill: parent
                anchors.leftMargin: 12
                anchors.rightMargin: 12
                spacing: 8
                KoviIcon { name: "folder"; size: 12; color: KoviTheme.textTertiary }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text { text: "Destino"; font: KoviTheme.font9Semibold; color: KoviTheme.textTertiary }
                    Text {
                        objectName: "socialDestinationPath"
                        Layout.fillWidth: true
                        text: card.screen.destinationDisplay
                        textFormat: Text.PlainText
                        font: KoviTheme.font12
                        color: KoviTheme.textSecondary
                        elide: Text.ElideMiddle
                    }
                    Text {
                        objectName: "socialMissingFolder"
                        visible: card.screen.missingFolderNotice.length > 0
                        Layout.fillWidth: true
                        text: card.screen.missingFolderNotice
                        textFormat: Text.PlainText
                        font: KoviTheme.font11
                        color: KoviTheme.warning
                        elide: Text.ElideRight
                    }
                }
                LinkSheetButton {
                    objectName: "socialChooseFolder"
                    implicitHeight: 22
                    sidePadding: 6
                    text: "Alterar"
                    labelFont: KoviTheme.font11
                    textColor: KoviTheme.accentSoft
                    onClicked: card.screen.chooseDestinationFolder()
                }
            }
        }

        LinkSheetButton {
            objectName: "socialAddButton"
            Layout.fillWidth: true
            implicitHeight: 42
            spacing: 8
            enabled: !card.screen.addDisabled
            cornerRadius: 10
            symbolSize: 14
            symbol: card.screen.addSymbol
            text: card.screen.addTitle
            labelFont: KoviTheme.font13Semibold
            textColor: "white"
            gradientFill: !card.screen.addDisabled
            fillColor: KoviTheme.surfaceRaised
            onClicked: card.screen.addToQueue()
        }
    }
}
