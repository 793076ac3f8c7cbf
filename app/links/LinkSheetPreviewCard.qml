pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// What a resolved link holds, in the link sheet: the name and a line about it,
// the size of the whole and of the choice, and for a shared folder the type
// chips, the selection tools, the order and the file list (or its empty state).
Rectangle {
    id: card

    required property var sheetModel
    readonly property bool folderWithEntries: sheetModel.previewIsFolder && sheetModel.entryCount > 0

    radius: 10
    color: KoviTheme.surface
    border.width: 1
    border.color: KoviTheme.border

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        // Summary line.
        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            Rectangle {
                readonly property color tint: card.sheetModel.previewIsFolder ? KoviTheme.folder : KoviTheme.accent
                implicitWidth: 32
                implicitHeight: 32
                radius: 8
                color: Qt.rgba(tint.r, tint.g, tint.b, 0.15)
                KoviIcon {
                    anchors.centerIn: parent
                    name: card.sheetModel.rootIconName
                    size: 16
                    color: card.sheetModel.previewIsFolder ? KoviTheme.folder : KoviTheme.accentLight
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "linkSheetRootName"
                    Layout.fillWidth: true
                    text: card.sheetModel.rootName
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: KoviTheme.font13Semibold
                    color: KoviTheme.textPrimary
                }
                Text {
                    objectName: "linkSheetPreviewDetail"
                    Layout.fillWidth: true
                    text: card.sheetModel.previewDetail
                    elide: Text.ElideRight
                    font: KoviTheme.font11
                    color: KoviTheme.textSecondary
                }
            }
            LinkSheetButton {
                id: sortButton
                objectName: "linkSheetSortMenu"
                visible: card.folderWithEntries
                implicitHeight: 24
                sidePadding: 8
                symbol: "arrow.up.arrow.down"
                text: card.sheetModel.sortOrder
                textColor: KoviTheme.textTertiary
                fillColor: KoviTheme.surfaceRaised
                labelFont: KoviTheme.font11
                onClicked: sortMenu.open()
                ToolTip.visible: hovered && Window.window !== null
                ToolTip.delay: 600
                ToolTip.text: "Ordenar arquivos"

                Popup {
                    id: sortMenu
                    y: sortButton.height + 4
                    x: sortButton.width - width
                    padding: 4
                    background: Rectangle {
                        radius: 8
                        color: KoviTheme.surfaceRaised
                        border.width: 1
                        border.color: Qt.rgba(1, 1, 1, 0.1)
                    }
                    Column {
                        Repeater {
                            model: card.sheetModel.sortOrders
                            delegate: Rectangle {
                                id: orderItem
                                required property string modelData
                                objectName: "linkSheetSort-" + orderItem.modelData
                                width: 140
                                height: 26
                                radius: 5
                                color: orderArea.containsMouse ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                                Accessible.role: Accessible.MenuItem
                                Accessible.name: orderItem.modelData
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 8
                                    anchors.rightMargin: 8
                                    spacing: 6
                                    KoviIcon {
                                        Layout.preferredWidth: 14
                                        name: "checkmark"
                                        size: 12
                                        color: KoviTheme.accentLight
                                        opacity: card.sheetModel.sortOrder === orderItem.modelData ? 1 : 0
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: orderItem.modelData
                                        font: KoviTheme.font12
                                        color: KoviTheme.textPrimary
                                    }
                                }
                                MouseArea {
                                    id: orderArea
                                    anchors.fill: parent
                                    hoverEnabled: true
                                    onClicked: {
                                        card.sheetModel.sortOrder = orderItem.modelData
                                        sortMenu.close()
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // Size box.
        Rectangle {
            objectName: "linkSheetSizeBox"
            Layout.fillWidth: true
            implicitHeight: sizeColumn.implicitHeight + 14
            radius: 8
            color: KoviTheme.surfaceRaised
            Accessible.role: Accessible.StaticText
            Accessible.name: sizeColumn.spoken
            ColumnLayout {
                id: sizeColumn
                readonly property string spoken: wholeTitle.text + " " + card.sheetModel.wholeSizeLabel
                anchors.fill: parent
                anchors.margins: 7
                anchors.leftMargin: 10
                anchors.rightMargin: 10
                spacing: 3
                Item {
                    Layout.fillWidth: true
                    implicitHeight: wholeTitle.implicitHeight
                    Text {
                        id: wholeTitle
                        anchors.left: parent.left
                        text: card.sheetModel.previewIsFolder ? "Pasta inteira" : "Tamanho do download"
                        font: KoviTheme.font11
                        color: KoviTheme.textTertiary
                    }
                    Text {
                        objectName: "linkSheetWholeSize"
                        anchors.right: parent.right
                        text: card.sheetModel.wholeSizeLabel
                        font: KoviTheme.font11Medium
                        color: KoviTheme.textPrimary
                    }
                }
                Item {
                    Layout.fillWidth: true
                    visible: card.sheetModel.previewIsFolder
                    implicitHeight: selectedTitle.implicitHeight
                    Text {
                        id: selectedTitle
                        anchors.left: parent.left
                        text: "Arquivos selecionados"
                        font: KoviTheme.font11
                        color: KoviTheme.textTertiary
                    }
                    Text {
                        objectName: "linkSheetSelectedSize"
                        anchors.right: parent.right
                        text: card.sheetModel.selectedSizeLabel
                        font: KoviTheme.font11Medium
                        color: KoviTheme.accentLight
                    }
                }
                Text {
                    Layout.fillWidth: true
                    visible: card.sheetModel.sizeIsEstimate
                    text: "Estimativa parcial: alguns arquivos não informam o tamanho ou não foram listados."
                    wrapMode: Text.Wrap
                    font: KoviTheme.font10
                    color: KoviTheme.textSecondary
                }
            }
        }

        // Type chips.
        Flickable {
            Layout.fillWidth: true
            visible: card.folderWithEntries
            implicitHeight: 26
            contentWidth: chips.implicitWidth
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Row {
                id: chips
                spacing: 6
                Repeater {
                    model: card.sheetModel.availableFilters
                    delegate: LinkSheetButton {
                        id: chip
                        required property var modelData
                        readonly property bool current: card.sheetModel.typeFilter === chip.modelData.title
                        objectName: "linkSheetChip-" + chip.modelData.title
                        implicitHeight: 26
                        sidePadding: 8
                        spacing: 4
                        capsule: true
                        symbol: chip.modelData.symbol
                        text: chip.modelData.text
                        labelFont: KoviTheme.font11Medium
                        textColor: chip.current ? KoviTheme.textPrimary : KoviTheme.textTertiary
                        fillColor: chip.current ? KoviTheme.accent : KoviTheme.surfaceRaised
                        onClicked: card.sheetModel.typeFilter = chip.modelData.title
                    }
                }
            }
        }

        // Selection tools.
        RowLayout {
            Layout.fillWidth: true
            visible: card.folderWithEntries
            spacing: 12
            LinkSheetButton {
                objectName: "linkSheetToggleVisible"
                implicitHeight: 20
                sidePadding: 0
                text: card.sheetModel.toggleVisibleTitle
                textColor: KoviTheme.accentLight
                onClicked: card.sheetModel.toggleVisibleSelection()
            }
            LinkSheetButton {
                objectName: "linkSheetClearSelection"
                visible: card.sheetModel.selectedCount > 0
                implicitHeight: 20
                sidePadding: 0
                text: "Limpar seleção"
                textColor: KoviTheme.textTertiary
                onClicked: card.sheetModel.clearSelection()
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "linkSheetSelectionSummary"
                text: card.sheetModel.selectionSummary
                font: KoviTheme.font11
                color: KoviTheme.textSecondary
            }
        }

        // The file list.
        ListView {
            id: list
            objectName: "linkSheetFiles"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: card.sheetModel.entryCount > 0
            clip: true
            spacing: 6
            boundsBehavior: Flickable.StopAtBounds
            model: card.sheetModel.entries
            delegate: LinkSheetFileRow {
                width: ListView.view.width
                sheetModel: card.sheetModel
            }
        }

        // Empty state.
        Rectangle {
            objectName: "linkSheetEmpty"
            Layout.fillWidth: true
            visible: card.sheetModel.entryCount === 0
            implicitHeight: emptyRow.implicitHeight + 24
            radius: 8
            color: KoviTheme.surfaceRaised
            RowLayout {
                id: emptyRow
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                KoviIcon {
                    Layout.alignment: Qt.AlignTop
                    name: card.sheetModel.previewIsFolder ? "folder.badge.questionmark" : "doc.badge.ellipsis"
                    size: 16
                    color: KoviTheme.textSecondary
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        text: card.sheetModel.previewIsFolder ? "Nenhum arquivo encontrado dentro desta pasta."
                                                              : "Nenhum arquivo encontrado."
                        wrapMode: Text.Wrap
                        font: KoviTheme.font12
                        color: KoviTheme.textPrimary
                    }
                    Text {
                        Layout.fillWidth: true
                        // A public folder is downloaded file by file: with none
                        // listed there is no folder to download either.
                        text: !card.sheetModel.previewIsFolder ? "Tente outro link."
                              : card.sheetModel.emptyPublicFolder ? "Esta pasta pública não tem arquivos para baixar."
                              : "Você ainda pode baixar a pasta inteira para manter a estrutura original."
                        wrapMode: Text.Wrap
                        font: KoviTheme.font11
                        color: KoviTheme.textSecondary
                    }
                }
            }
        }
        Item {
            Layout.fillHeight: true
            visible: card.sheetModel.entryCount === 0
        }
    }
}
