pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The history section: kind tabs, outcome menu, name search, "Abrir pasta" and
// "Limpar" over a table of finished transfers (at least 760 wide, scrolling both
// ways), or the empty state. State and rules live in `history`
// (HistoryViewModel).
Rectangle {
    id: root

    required property var history
    readonly property int tableMinWidth: 760

    color: KoviTheme.background

    component Cell: Text {
        font.pixelSize: 12
        font.family: "DejaVu Sans Mono"
        color: KoviTheme.textSecondary
        elide: Text.ElideRight
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: toolbar.implicitHeight + 24
            color: KoviTheme.surface
            RowLayout {
                id: toolbar
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 20; rightMargin: 20 }
                spacing: 8
                Row {
                    spacing: 4
                    Repeater {
                        model: root.history.filterTabs
                        Rectangle {
                            id: tab
                            required property string modelData
                            readonly property bool selected: root.history.filterTab === modelData
                            objectName: "historyTab-" + modelData
                            implicitWidth: tabText.implicitWidth + 28
                            implicitHeight: tabText.implicitHeight + 12
                            radius: height / 2
                            color: selected ? KoviTheme.surfaceRaised : "transparent"
                            border.width: selected ? 1 : 0
                            border.color: KoviTheme.border
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData
                            Text {
                                id: tabText
                                anchors.centerIn: parent
                                text: tab.modelData
                                font.pixelSize: 12
                                font.weight: tab.selected ? Font.DemiBold : Font.Normal
                                color: tab.selected ? KoviTheme.textPrimary : KoviTheme.textSecondary
                            }
                            TapHandler { onTapped: root.history.filterTab = tab.modelData }
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                ComboBox {
                    id: statusMenu
                    objectName: "historyStatus"
                    implicitWidth: 110
                    implicitHeight: 28
                    leftPadding: 10
                    rightPadding: 24
                    background: Rectangle {
                        radius: 6
                        color: KoviTheme.surfaceRaised
                        border.width: 1
                        border.color: KoviTheme.border
                    }
                    contentItem: Text {
                        text: statusMenu.displayText
                        font: KoviTheme.font12
                        color: KoviTheme.textSecondary
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    indicator: TransferGlyph {
                        x: statusMenu.width - width - 8
                        anchors.verticalCenter: statusMenu.verticalCenter
                        name: "chevron.right"
                        rotation: 90
                        size: 10
                        color: KoviTheme.textTertiary
                    }
                    model: root.history.statusTabs
                    currentIndex: Math.max(0, root.history.statusTabs.indexOf(root.history.filterStatus))
                    onActivated: index => root.history.filterStatus = root.history.statusTabs[index]
                    Accessible.name: "Status"
                }
                Rectangle {
                    implicitWidth: searchRow.implicitWidth + 20
                    implicitHeight: searchRow.implicitHeight + 12
                    radius: 6
                    color: KoviTheme.surface
                    border.width: 1
                    border.color: KoviTheme.border
                    Row {
                        id: searchRow
                        anchors.centerIn: parent
                        spacing: 6
                        TransferGlyph { name: "magnifyingglass"; size: 12; color: KoviTheme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
                        TextField {
                            objectName: "historySearch"
                            width: 140
                            padding: 0
                            background: null
                            placeholderText: "Buscar..."
                            placeholderTextColor: KoviTheme.textTertiary
                            color: KoviTheme.textPrimary
                            font: KoviTheme.font12
                            text: root.history.searchText
                            onTextEdited: root.history.searchText = text
                        }
                    }
                }
                Rectangle {
                    objectName: "openFolderButton"
                    implicitWidth: openRow.implicitWidth + 20
                    implicitHeight: openRow.implicitHeight + 12
                    radius: 6
                    color: KoviTheme.surfaceRaised
                    border.width: 1
                    border.color: KoviTheme.border
                    Accessible.role: Accessible.Button
                    Accessible.name: "Abrir pasta"
                    Row {
                        id: openRow
                        anchors.centerIn: parent
                        spacing: 5
                        TransferGlyph { name: "folder"; size: 12; color: KoviTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Abrir pasta"; font: KoviTheme.font12; color: KoviTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                    }
                    TapHandler { onTapped: root.history.openDownloadFolder() }
                }
                Text {
                    objectName: "clearHistoryButton"
                    text: root.history.isClearing ? "Limpando…" : "Limpar"
                    enabled: !root.history.isClearing
                    font: KoviTheme.font12
                    color: KoviTheme.textTertiary
                    opacity: enabled ? 1 : 0.5
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    TapHandler { enabled: parent.enabled; onTapped: root.history.showClearConfirm = true }
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Flickable {
                id: table
                objectName: "historyTable"
                anchors.fill: parent
                visible: !root.history.isEmpty
                clip: true
                contentWidth: Math.max(width, root.tableMinWidth)
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                // Shown for good only once laid out narrower than the table: at
                // width 0, before layout, it would flash and fade out on opening.
                ScrollBar.horizontal: ScrollBar {
                    policy: table.width > 0 && table.contentWidth > table.width ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                }

                ListView {
                    id: rows
                    width: table.contentWidth
                    height: table.height
                    clip: true
                    model: root.history.entries
                    boundsBehavior: Flickable.StopAtBounds
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    property string hoveredId: ""

                    // The header row sits in the top margin and moves with the
                    // rows (see the header below).
                    topMargin: historyHeader.height

                    delegate: Rectangle {
                        id: entry
                        objectName: "historyRow"
                        required property string entryId
                        required property string name
                        required property string typeLabel
                        required property string typeIcon
                        required property string typeColor
                        required property string sizeText
                        required property string durationText
                        required property string speedText
                        required property string dateText
                        required property string statusLabel
                        required property string statusIcon
                        required property string statusColor
                        required property bool canReveal
                        readonly property bool hovered: rows.hoveredId === entryId

                        width: ListView.view.width
                        height: rowLayout.implicitHeight + 19
                        color: hovered ? KoviTheme.surface : "transparent"
                        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
                        HoverHandler {
                            onHoveredChanged: {
                                if (hovered) rows.hoveredId = entry.entryId
                                else if (rows.hoveredId === entry.entryId) rows.hoveredId = ""
                            }
                        }

                        RowLayout {
                            id: rowLayout
                            anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 20; rightMargin: 20 }
                            spacing: 0
                            RowLayout {
                                Layout.fillWidth: true
                                Layout.rightMargin: 12
                                spacing: 10
                                TransferGlyph { Layout.preferredWidth: 20; name: entry.typeIcon; size: 14; color: entry.typeColor }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    Text { Layout.fillWidth: true; text: entry.name; textFormat: Text.PlainText; elide: Text.ElideMiddle; font: KoviTheme.font12; color: KoviTheme.textPrimary }
                                    Text { Layout.fillWidth: true; text: entry.typeLabel; elide: Text.ElideRight; font: KoviTheme.font10; color: KoviTheme.textTertiary }
                                }
                                HoverHandler { id: nameHover }
                                ToolTip.visible: nameHover.hovered && Window.window !== null
                                ToolTip.delay: 800
                                ToolTip.text: entry.name
                            }
                            Cell { Layout.preferredWidth: 80; text: entry.sizeText }
                            Cell { Layout.preferredWidth: 80; text: entry.durationText }
                            Cell { Layout.preferredWidth: 90; text: entry.speedText }
                            Cell { Layout.preferredWidth: 110; text: entry.dateText; font.family: KoviTheme.font12.family }
                            Item {
                                Layout.preferredWidth: 100
                                implicitHeight: statusChip.implicitHeight
                                Rectangle {
                                    id: statusChip
                                    readonly property color tint: entry.statusColor
                                    implicitWidth: statusRow.implicitWidth + 16
                                    implicitHeight: statusRow.implicitHeight + 6
                                    radius: height / 2
                                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.1)
                                    Row {
                                        id: statusRow
                                        anchors.centerIn: parent
                                        spacing: 4
                                        TransferGlyph { name: entry.statusIcon; size: 10; color: statusChip.tint; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: entry.statusLabel; font: KoviTheme.font11Medium; color: statusChip.tint; anchors.verticalCenter: parent.verticalCenter }
                                    }
                                }
                            }
                            Item {
                                Layout.preferredWidth: 36
                                implicitHeight: 28
                                Rectangle {
                                    objectName: "revealButton"
                                    visible: entry.canReveal
                                    anchors.right: parent.right
                                    width: 28
                                    height: 28
                                    color: "transparent"
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "Mostrar no gerenciador de arquivos"
                                    TransferGlyph {
                                        anchors.centerIn: parent
                                        name: "magnifyingglass.circle"
                                        size: 16
                                        color: entry.hovered ? KoviTheme.accentLight : KoviTheme.textTertiary
                                        Behavior on color { ColorAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                                    }
                                    HoverHandler { id: revealHover }
                                    ToolTip.visible: revealHover.hovered && Window.window !== null
                                    ToolTip.delay: 600
                                    ToolTip.text: "Mostrar no gerenciador de arquivos"
                                    TapHandler { onTapped: root.history.revealEntry(entry.entryId) }
                                }
                            }
                        }
                        Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: KoviTheme.border }
                    }
                }

                // The column titles over the rows. A header of the list itself
                // cannot be made here: a list builds its header in a context of
                // its own, which this file's bound components refuse. So the row
                // lies over the list's top margin and follows its scrolling, as
                // a header of the list would, and scrolls sideways with the table.
                Rectangle {
                    id: historyHeader
                    objectName: "historyHeader"
                    width: table.contentWidth
                    height: 36
                    y: -rows.contentY - rows.topMargin
                    color: KoviTheme.surface
                    RowLayout {
                        anchors { fill: parent; leftMargin: 20; rightMargin: 20 }
                        spacing: 0
                        Text { Layout.fillWidth: true; text: "Nome"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                        Text { Layout.preferredWidth: 80; text: "Tamanho"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                        Text { Layout.preferredWidth: 80; text: "Duração"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                        Text { Layout.preferredWidth: 90; text: "Velocidade"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                        Text { Layout.preferredWidth: 110; text: "Data"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                        Text { Layout.preferredWidth: 100; text: "Status"; font: KoviTheme.font11Medium; color: KoviTheme.textTertiary }
                        Item { Layout.preferredWidth: 36 }
                    }
                    Rectangle { anchors { left: parent.left; right: parent.right; bottom: parent.bottom } height: 1; color: KoviTheme.border }
                }
            }

            ColumnLayout {
                objectName: "historyEmptyState"
                visible: root.history.isEmpty
                anchors.centerIn: parent
                width: Math.max(0, parent.width - 120)
                spacing: 14
                TransferGlyph { Layout.alignment: Qt.AlignHCenter; name: root.history.emptyState.symbol; size: 40; color: KoviTheme.textTertiary }
                Text { Layout.alignment: Qt.AlignHCenter; text: root.history.emptyState.title; font.pixelSize: 15; font.weight: Font.DemiBold; color: KoviTheme.textSecondary }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: parent.width
                    text: root.history.emptyState.text
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font: KoviTheme.font12
                    color: KoviTheme.textTertiary
                }
                Text {
                    objectName: "clearFiltersButton"
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.history.emptyState.showsClearFilters === true
                    text: "Limpar filtros"
                    font: KoviTheme.font12Semibold
                    color: KoviTheme.accentLight
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    TapHandler { onTapped: root.history.clearFilters() }
                }
            }
        }
    }

    TransferConfirmDialog {
        heading: "Limpar histórico?"
        message: "Todas as entradas do histórico serão removidas. Os arquivos baixados não são afetados."
        keepText: "Cancelar"
        confirmText: "Limpar"
        shown: root.history.showClearConfirm
        onConfirmed: root.history.clearHistory()
        onDismissed: root.history.showClearConfirm = false
    }
    TransferConfirmDialog {
        heading: "Não foi possível limpar o histórico"
        message: root.history.clearError
        keepText: "Fechar"
        confirmText: "Tentar novamente"
        shown: root.history.clearError !== ""
        onConfirmed: root.history.clearHistory()
        onDismissed: root.history.dismissClearError()
    }
}
