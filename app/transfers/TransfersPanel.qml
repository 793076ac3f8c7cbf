pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The transfers section: header with the summary sentence and the batch button,
// the pause warning, the filter chips, the volume line, the interrupted
// banner, one page of rows (with the pager past 200 rows) or the filter's empty
// state, and the toolbar. Everything shown is a property of `panel`
// (TransfersPanelModel); the view only lays it out.
Rectangle {
    id: root

    required property var panel
    // The header's back button shows only when the creator gives somewhere to go back to.
    property bool hasBack: false
    signal back()

    color: KoviTheme.background

    component Divider: Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: KoviTheme.border }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: header.implicitHeight + 24
            color: KoviTheme.surface
            RowLayout {
                id: header
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
                spacing: 12
                Rectangle {
                    objectName: "panelBack"
                    visible: root.hasBack
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 16
                    color: KoviTheme.surfaceRaised
                    Accessible.role: Accessible.Button
                    Accessible.name: "Voltar à seção anterior"
                    Accessible.onPressAction: root.back()
                    TransferGlyph { anchors.centerIn: parent; name: "chevron.left"; size: 14; color: KoviTheme.textSecondary }
                    TapHandler { onTapped: root.back() }
                }
                Rectangle {
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 8
                    color: Qt.rgba(0.298, 0.235, 0.776, 0.12)
                    TransferGlyph { anchors.centerIn: parent; name: "arrow.up.arrow.down.circle"; size: 15; color: KoviTheme.accentLight }
                }
                ColumnLayout {
                    spacing: 1
                    Layout.fillWidth: true
                    Text { text: "Transferências"; font: KoviTheme.font13Semibold; color: KoviTheme.textPrimary }
                    Text {
                        objectName: "summaryText"
                        Layout.fillWidth: true
                        text: root.panel.summaryText
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        font.family: "DejaVu Sans"
                        color: root.panel.hasVisibleFailure ? KoviTheme.danger : KoviTheme.textTertiary
                    }
                }
                Rectangle {
                    id: batchButton
                    objectName: "batchButton"
                    visible: root.panel.batchButton !== ""
                    implicitWidth: batchRow.implicitWidth + 20
                    implicitHeight: 26
                    radius: 7
                    color: KoviTheme.surfaceRaised
                    border.width: 1
                    border.color: KoviTheme.border
                    readonly property bool pausing: root.panel.batchButton === "pause"
                    Accessible.role: Accessible.Button
                    Accessible.name: batchButton.pausing ? "Pausar tudo" : "Retomar tudo"
                    Row {
                        id: batchRow
                        anchors.centerIn: parent
                        spacing: 5
                        TransferGlyph { name: batchButton.pausing ? "pause.fill" : "play.fill"; size: 10; color: KoviTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: batchButton.pausing ? "Pausar tudo" : "Retomar tudo"; font: KoviTheme.font11Medium; color: KoviTheme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                    }
                    HoverHandler { id: batchHover }
                    ToolTip.visible: batchHover.hovered && Window.window !== null
                    ToolTip.delay: 600
                    ToolTip.text: batchButton.pausing ? "Pausar downloads e envios de todas as origens" : "Retomar tudo o que está pausado"
                    TapHandler { onTapped: batchButton.pausing ? root.panel.pauseAll() : root.panel.resumeAll() }
                }
            }
        }

        // Pause warning.
        Rectangle {
            objectName: "pauseWarning"
            Layout.fillWidth: true
            visible: root.panel.pauseWarning !== ""
            implicitHeight: warningRow.implicitHeight + 14
            color: Qt.rgba(1, 0.722, 0, 0.08)
            RowLayout {
                id: warningRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
                spacing: 6
                TransferGlyph { name: "exclamationmark.triangle.fill"; size: 10; color: KoviTheme.warning }
                Text { Layout.fillWidth: true; text: root.panel.pauseWarning; wrapMode: Text.Wrap; font: KoviTheme.font11; color: KoviTheme.warning }
            }
        }

        // Filter chips.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: chipRow.implicitHeight + 16
            color: KoviTheme.surface
            Row {
                id: chipRow
                anchors { left: parent.left; verticalCenter: parent.verticalCenter; leftMargin: 16 }
                spacing: 6
                Repeater {
                    model: root.panel.chips
                    Rectangle {
                        id: chip
                        required property var modelData
                        readonly property bool selected: modelData.selected
                        readonly property color tint: selected ? KoviTheme.accentLight : KoviTheme.textTertiary
                        objectName: "chip-" + modelData.title
                        implicitWidth: chipContent.implicitWidth + 20
                        implicitHeight: chipContent.implicitHeight + 12
                        radius: 6
                        color: selected ? Qt.rgba(0.604, 0.522, 1, 0.12) : Qt.rgba(0.118, 0.118, 0.137, 0.55)
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title + " " + modelData.count
                        Row {
                            id: chipContent
                            anchors.centerIn: parent
                            spacing: 5
                            Text {
                                text: chip.modelData.title
                                font.pixelSize: 12
                                font.weight: chip.selected ? Font.DemiBold : Font.Medium
                                color: chip.tint
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                implicitWidth: countText.implicitWidth + 10
                                implicitHeight: countText.implicitHeight + 2
                                radius: height / 2
                                color: Qt.rgba(chip.tint.r, chip.tint.g, chip.tint.b, 0.16)
                                Text { id: countText; anchors.centerIn: parent; text: chip.modelData.count; font: KoviTheme.font9Bold; color: chip.tint }
                            }
                        }
                        TapHandler { onTapped: root.panel.selectFilter(chip.modelData.title) }
                    }
                }
            }
        }
        Divider {}

        // Volume line.
        Rectangle {
            objectName: "volumeLine"
            Layout.fillWidth: true
            visible: root.panel.volumeLine !== ""
            implicitHeight: volumeRow.implicitHeight + 14
            color: Qt.rgba(0.298, 0.235, 0.776, 0.07)
            Row {
                id: volumeRow
                anchors { left: parent.left; verticalCenter: parent.verticalCenter; leftMargin: 16 }
                spacing: 6
                TransferGlyph { name: "internaldrive"; size: 10; color: KoviTheme.accentLight; anchors.verticalCenter: parent.verticalCenter }
                Text { text: root.panel.volumeLine; font.pixelSize: 11; font.family: "DejaVu Sans Mono"; color: KoviTheme.accentLight }
            }
        }
        Divider {}

        InterruptedTransfersBanner {
            objectName: "interruptedBanner"
            Layout.fillWidth: true
            visible: root.panel.interruptedCount >= 1
            panel: root.panel
        }
        Divider { visible: root.panel.interruptedCount >= 1 }

        // Social items are counted above but listed on their own screen.
        Rectangle {
            objectName: "socialElsewhereLine"
            Layout.fillWidth: true
            visible: root.panel.socialElsewhereLine !== ""
            implicitHeight: socialRow.implicitHeight + 14
            color: Qt.rgba(0.298, 0.235, 0.776, 0.07)
            RowLayout {
                id: socialRow
                anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
                spacing: 8
                TransferGlyph { name: "play.rectangle.fill"; size: 11; color: KoviTheme.accentLight }
                Text {
                    objectName: "socialElsewhereText"
                    Layout.fillWidth: true
                    text: root.panel.socialElsewhereLine
                    elide: Text.ElideRight
                    font: KoviTheme.font11
                    color: KoviTheme.textSecondary
                }
                TransferChipButton {
                    objectName: "openSocialDownloads"
                    icon: "arrow.up.right"
                    title: "Abrir Redes sociais"
                    onActivated: root.panel.openSocialDownloads()
                }
            }
        }
        Divider { visible: root.panel.socialElsewhereLine !== "" }

        // Content: one page of rows, or the empty state of the filter.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "transferRows"
                anchors.fill: parent
                visible: count > 0
                clip: true
                spacing: 1
                bottomMargin: 8
                model: root.panel.rows
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                // A new page starts at its top; a change on the same page keeps the position.
                Connections {
                    target: root.panel
                    property int shownPage: 0
                    function onRefreshed() {
                        if (root.panel.page !== shownPage) {
                            shownPage = root.panel.page
                            list.positionViewAtBeginning()
                        }
                    }
                }
                delegate: TransferRowView {
                    width: ListView.view.width
                    rowModel: root.panel.rows
                    panel: root.panel
                }
            }

            ColumnLayout {
                objectName: "emptyState"
                anchors.centerIn: parent
                visible: list.count === 0 && root.panel.showsEmptyState
                spacing: 12
                TransferGlyph { Layout.alignment: Qt.AlignHCenter; name: root.panel.emptyState.symbol; size: 32; color: root.panel.emptyState.color }
                Text { Layout.alignment: Qt.AlignHCenter; text: root.panel.emptyState.title; font.pixelSize: 14; font.weight: Font.DemiBold; color: KoviTheme.textSecondary }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: 340
                    text: root.panel.emptyState.message
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    font: KoviTheme.font12
                    color: KoviTheme.textTertiary
                }
            }
        }
        // The pager, past 200 rows: the page shown and the way to the others.
        Rectangle {
            objectName: "pager"
            Layout.fillWidth: true
            visible: root.panel.showsPager
            implicitHeight: 36
            color: KoviTheme.background
            Rectangle { anchors { left: parent.left; right: parent.right; top: parent.top } height: 1; color: KoviTheme.border }
            RowLayout {
                anchors { fill: parent; leftMargin: 16; rightMargin: 16 }
                spacing: 0
                PageNavButton {
                    objectName: "previousPage"
                    title: "Anteriores"; leadingIcon: "chevron.left"; help: "200 anteriores"
                    enabled: root.panel.canShowPrevious
                    onActivated: root.panel.showPreviousPage()
                }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                Text { objectName: "pageLabel"; text: root.panel.pageLabel; font.pixelSize: 11; font.family: "DejaVu Sans"; color: KoviTheme.textTertiary }
                Item { Layout.fillWidth: true; Layout.minimumWidth: 8 }
                PageNavButton {
                    objectName: "nextPage"
                    title: "Próximos"; trailingIcon: "chevron.right"; help: "Próximos 200"
                    enabled: root.panel.canShowNext
                    onActivated: root.panel.showNextPage()
                }
            }
        }
        Divider {}

        TransfersToolbar { Layout.fillWidth: true; panel: root.panel }
    }

    TransferConfirmDialog {
        heading: "Cancelar todos os uploads?"
        message: "Uploads ativos serão interrompidos. Arquivos resumíveis poderão continuar do último ponto salvo."
        keepText: "Manter uploads"
        confirmText: "Cancelar uploads"
        shown: root.panel.showCancelUploadsConfirmation
        onConfirmed: root.panel.confirmCancelUploads()
        onDismissed: root.panel.dismissConfirmations()
    }
    TransferConfirmDialog {
        heading: "Cancelar todas as transferências?"
        message: root.panel.cancelAllMessage
        keepText: "Manter transferências"
        confirmText: "Cancelar todas"
        shown: root.panel.showCancelAllConfirmation
        onConfirmed: root.panel.confirmCancelAll()
        onDismissed: root.panel.dismissConfirmations()
    }
}
