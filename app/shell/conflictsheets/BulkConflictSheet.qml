pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The sheet for several name conflicts at once: one row per file with its own
// answer, answers for all or for the selected rows, and skip all / cancel /
// confirm. Everything goes through `bulk` (a BulkConflictSheetModel).
Rectangle {
    id: root

    required property var bulk

    // The controls of the platform style (checkbox, buttons, menus) in the
    // window's dark colours.
    palette.window: KoviTheme.surface
    palette.windowText: KoviTheme.textPrimary
    palette.base: KoviTheme.surfaceRaised
    palette.alternateBase: KoviTheme.surface
    palette.text: KoviTheme.textPrimary
    palette.button: KoviTheme.surfaceRaised
    palette.buttonText: KoviTheme.textPrimary
    palette.highlight: KoviTheme.accent
    palette.highlightedText: "white"
    palette.light: KoviTheme.surfaceRaised
    palette.midlight: KoviTheme.surfaceRaised
    palette.mid: Qt.rgba(1, 1, 1, 0.18)
    palette.dark: KoviTheme.textSecondary
    palette.shadow: "black"
    palette.placeholderText: KoviTheme.textTertiary

    implicitWidth: 580
    implicitHeight: 560
    color: KoviTheme.background
    focus: true
    Keys.onEscapePressed: root.bulk.cancel()
    Keys.onReturnPressed: root.bulk.confirm()
    Component.onCompleted: root.bulk.loadConflicts()

    readonly property var choices: [
        { value: "replace", title: "Substituir" },
        { value: "ignore", title: "Pular" },
        { value: "rename", title: "Renomear" }
    ]

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 32
            color: KoviTheme.surface
            RowLayout {
                id: header
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                KoviIcon { name: "exclamationmark.triangle.fill"; size: 14; color: KoviTheme.warning }
                ColumnLayout {
                    spacing: 2
                    Text { text: "Múltiplos conflitos"; font: KoviTheme.font13Semibold; color: KoviTheme.textPrimary }
                    Text {
                        objectName: "bulkCount"
                        text: root.bulk.countText
                        font: KoviTheme.font11
                        color: KoviTheme.textSecondary
                    }
                }
                Item { Layout.fillWidth: true }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: toolbar.implicitHeight + 20
            color: KoviTheme.surface
            RowLayout {
                id: toolbar
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 8
                Text { text: "Aplicar a todos:"; font: KoviTheme.font13; color: KoviTheme.textSecondary }
                Repeater {
                    model: root.choices
                    Button {
                        id: allChoice
                        required property var modelData
                        text: allChoice.modelData.title
                        font: KoviTheme.font11
                        padding: 4
                        onClicked: root.bulk.setAllResolutions(allChoice.modelData.value)
                    }
                }
                Rectangle { visible: root.bulk.hasSelection; implicitWidth: 1; implicitHeight: 18; color: KoviTheme.border }
                Text {
                    visible: root.bulk.hasSelection
                    text: "Selecionados:"
                    font: KoviTheme.font11
                    color: KoviTheme.textSecondary
                }
                Repeater {
                    model: root.bulk.hasSelection ? root.choices : []
                    Button {
                        id: selectedChoice
                        required property var modelData
                        text: selectedChoice.modelData.title
                        font: KoviTheme.font11
                        padding: 4
                        onClicked: root.bulk.setSelectedResolutions(selectedChoice.modelData.value)
                    }
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: root.bulk.hasSelection ? "Limpar seleção" : "Selecionar todos"
                    font: KoviTheme.font11
                    color: KoviTheme.accentLight
                    activeFocusOnTab: true
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Keys.onSpacePressed: root.bulk.toggleSelectAll()
                    TapHandler { onTapped: root.bulk.toggleSelectAll() }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        ListView {
            id: list
            objectName: "bulkList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: root.bulk
            ScrollBar.vertical: ScrollBar {}
            delegate: Rectangle {
                id: row
                required property int index
                required property string fileName
                required property bool hashesMatch
                required property string resolution
                required property bool selected
                required property string sizes
                width: ListView.view.width
                height: Math.max(58, rowContent.implicitHeight + 8)
                color: selected ? Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.08) : "transparent"
                TapHandler {
                    onTapped: root.bulk.setSelected(row.index, !row.selected)
                }
                RowLayout {
                    id: rowContent
                    anchors.fill: parent
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    spacing: 12
                    KoviIcon {
                        Layout.preferredWidth: 20
                        name: row.hashesMatch ? "equal.circle.fill" : "exclamationmark.circle.fill"
                        size: 16
                        color: row.hashesMatch ? KoviTheme.success : KoviTheme.warning
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: row.fileName
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: 13
                            color: KoviTheme.textPrimary
                            elide: Text.ElideMiddle
                        }
                        Text { text: row.sizes; font: KoviTheme.font11; color: KoviTheme.textSecondary }
                    }
                    ComboBox {
                        id: choiceMenu
                        implicitWidth: 130
                        model: root.choices
                        textRole: "title"
                        valueRole: "value"
                        currentIndex: choiceMenu.indexOfValue(row.resolution)
                        displayText: choiceMenu.currentIndex < 0 ? "Escolher…" : choiceMenu.currentText
                        Accessible.name: "Ação para " + row.fileName
                        onActivated: root.bulk.setResolution(row.index, choiceMenu.currentValue)
                    }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: footer.implicitHeight + 28
            color: KoviTheme.surface
            RowLayout {
                id: footer
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                Button {
                    objectName: "bulkSkipAll"
                    text: "Pular todos"
                    onClicked: root.bulk.skipAll()
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "bulkCancel"
                    text: "Cancelar"
                    onClicked: root.bulk.cancel()
                }
                Button {
                    objectName: "bulkConfirm"
                    text: "Confirmar"
                    highlighted: true
                    palette.dark: KoviTheme.accent
                    palette.brightText: "white"
                    onClicked: root.bulk.confirm()
                }
            }
        }
    }
}
