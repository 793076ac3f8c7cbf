pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One transfer of the panel: kind tile, name, status line, progress bar, badge
// and the actions the row offers; a folder can open the list of its files.
// Every value and rule comes from the row model; the view keeps only hover.
Rectangle {
    id: row

    required property var rowModel
    required property var panel
    required property string rowId
    required property string name
    required property real progress
    required property bool isActive
    required property bool isPaused
    required property bool isUpload
    required property bool isFolder
    required property string phaseMessage
    required property string speed
    required property string eta
    required property string bytesProgress
    required property string destinationName
    required property string errorMessage
    required property bool hasError
    required property string pausedMeta
    required property string badgeSymbol
    required property string badgeText
    required property string badgeColor
    required property string badgeTooltip
    required property var actions
    required property int subFileCount
    required property string secondLine
    required property string errorSummary
    required property string trailing
    required property string kindColor
    required property string tileSymbol
    required property string tileSymbolColor
    required property bool showsBar
    required property real barValue
    required property string barAccessibleValue
    required property string pauseResumeKind
    required property bool resumeBusy
    required property string accessibleName
    required property string accessibleStatus
    required property bool isExpanded
    required property var subFiles
    required property bool hasDetails

    readonly property color kind: kindColor
    readonly property bool hovered: hover.hovered

    function offers(action) { return actions.indexOf(action) >= 0 }
    function run(action) { rowModel.trigger(rowId, action) }

    implicitHeight: column.implicitHeight
    color: hovered ? KoviTheme.surfaceRaised : KoviTheme.surface
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.InOutQuad } }

    Accessible.role: Accessible.ListItem
    Accessible.name: accessibleName
    Accessible.description: accessibleStatus

    HoverHandler { id: hover }

    ColumnLayout {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top }
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 10
            Layout.bottomMargin: row.hasDetails ? 6 : 10
            spacing: 10

            Rectangle {
                implicitWidth: 32
                implicitHeight: 32
                radius: 6
                color: row.isActive ? Qt.rgba(row.kind.r, row.kind.g, row.kind.b, 0.12) : KoviTheme.surfaceRaised
                TransferGlyph { anchors.centerIn: parent; name: row.tileSymbol; size: 14; color: row.tileSymbolColor }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "rowName"
                    Layout.fillWidth: true
                    text: row.name
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font: KoviTheme.font13Medium
                    color: KoviTheme.textPrimary
                }
                Row {
                    visible: row.secondLine === "enumerating"
                    spacing: 4
                    KoviSpinner { running: parent.visible; size: 10; color: row.kind; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Lendo pasta…"; font: KoviTheme.font10; color: row.kind; opacity: 0.8 }
                }
                RowLayout {
                    visible: row.secondLine === "error"
                    Layout.fillWidth: true
                    spacing: 5
                    TransferGlyph { name: "exclamationmark.triangle.fill"; size: 9; color: KoviTheme.danger }
                    Text {
                        objectName: "rowError"
                        Layout.fillWidth: true
                        text: row.errorSummary
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font: KoviTheme.font10
                        color: KoviTheme.danger
                    }
                }
                Text {
                    visible: row.secondLine === "paused"
                    text: row.pausedMeta
                    font.pixelSize: 10
                    font.family: "DejaVu Sans"
                    color: KoviTheme.textTertiary
                }
                Row {
                    id: detail
                    objectName: "rowDetail"
                    visible: row.secondLine === "detail"
                    spacing: 5
                    readonly property var segments: {
                        const list = []
                        if (row.phaseMessage !== "") list.push("phase")
                        if (row.destinationName !== "") list.push("destination")
                        if (row.speed !== "") list.push("speed")
                        if (row.eta !== "") list.push("eta")
                        if (row.bytesProgress !== "") list.push("bytes")
                        return list
                    }
                    Repeater {
                        model: detail.segments
                        Row {
                            id: segment
                            required property string modelData
                            required property int index
                            spacing: 5
                            Text { visible: segment.index > 0; text: "·"; font: KoviTheme.font10; color: KoviTheme.textTertiary }
                            Text {
                                visible: segment.modelData === "phase"
                                text: row.phaseMessage
                                font: KoviTheme.font10
                                color: Qt.rgba(row.kind.r, row.kind.g, row.kind.b, 0.85)
                            }
                            Text {
                                visible: segment.modelData === "destination"
                                text: "Destino: " + row.destinationName
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font: KoviTheme.font10
                                color: KoviTheme.textTertiary
                            }
                            Row {
                                visible: segment.modelData === "speed"
                                spacing: 3
                                TransferGlyph { name: row.isUpload ? "arrow.up" : "arrow.down"; size: 8; color: row.kind; opacity: 0.9 }
                                Text { text: row.speed; font.pixelSize: 10; font.family: "DejaVu Sans Mono"; color: row.kind; opacity: 0.9 }
                            }
                            Text {
                                visible: segment.modelData === "eta"
                                text: row.eta
                                font.pixelSize: 10
                                font.family: "DejaVu Sans Mono"
                                color: KoviTheme.textTertiary
                            }
                            Text {
                                visible: segment.modelData === "bytes"
                                text: row.bytesProgress
                                font.pixelSize: 10
                                font.family: "DejaVu Sans Mono"
                                color: KoviTheme.textTertiary
                            }
                        }
                    }
                }
            }

            Item {
                objectName: "expandButton"
                visible: row.subFileCount > 0
                implicitWidth: 22
                implicitHeight: 22
                Accessible.role: Accessible.Button
                Accessible.name: row.isExpanded ? "Recolher arquivos" : "Mostrar arquivos"
                Accessible.onPressAction: row.rowModel.toggleExpanded(row.rowId)
                TransferGlyph {
                    anchors.centerIn: parent
                    name: "chevron.right"
                    size: 10
                    color: KoviTheme.textTertiary
                    rotation: row.isExpanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: 180; easing.type: Easing.InOutQuad } }
                }
                TapHandler { onTapped: row.rowModel.toggleExpanded(row.rowId) }
            }

            Row {
                objectName: "trailingArea"
                spacing: 6
                TransferStatusBadgeView {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: row.badgeSymbol
                    text: row.badgeText
                    tint: row.badgeColor
                    tooltip: row.badgeTooltip
                }
                // The error actions.
                TransferChipButton {
                    objectName: "retryButton"
                    visible: row.trailing === "errorActions" && row.offers("retry")
                    icon: "arrow.counterclockwise"; title: "Repetir"; tint: "#9A85FF"
                    onActivated: row.run("retry")
                }
                TransferChipButton {
                    visible: row.trailing === "errorActions" && row.offers("reveal")
                    icon: "folder"; title: "Abrir pasta"; tint: "#9F9FA3"
                    onActivated: row.run("reveal")
                }
                KoviRowActionButton {
                    visible: row.trailing === "errorActions" && row.offers("copyReport")
                    icon: "doc.on.doc"; tint: KoviTheme.textTertiary; help: "Copiar relatório"
                    onActivated: row.run("copyReport")
                }
                KoviRowActionButton {
                    objectName: "reportProblemButton"
                    visible: row.trailing === "errorActions"
                    icon: "exclamationmark.bubble"; tint: KoviTheme.textTertiary; help: "Reportar problema"
                    Accessible.name: "Reportar problema com " + row.name
                    onActivated: row.panel.reportProblem(row.rowId)
                }
                // The actions menu.
                KoviPauseResumeButton {
                    objectName: "pauseResumeButton"
                    visible: row.trailing === "actionsMenu" && (row.isPaused ? row.offers("resume") : row.offers("pause"))
                    isPaused: row.isPaused
                    kind: row.pauseResumeKind
                    isBusy: row.isPaused && row.resumeBusy
                    onPauseRequested: row.run("pause")
                    onResumeRequested: row.run("resume")
                }
                KoviRowActionButton {
                    visible: row.trailing === "actionsMenu" && row.offers("prioritize")
                    icon: "arrow.up.to.line"; tint: KoviTheme.accentLight; help: "Priorizar — assume a próxima vaga da fila"
                    onActivated: row.run("prioritize")
                }
                KoviRowActionButton {
                    visible: row.trailing === "actionsMenu" && row.offers("openDrive")
                    icon: "globe"; tint: KoviTheme.accentLight; help: "Ver no Drive"
                    onActivated: row.run("openDrive")
                }
                KoviRowActionButton {
                    visible: row.trailing === "actionsMenu" && row.offers("copyLink")
                    icon: "link"; tint: KoviTheme.textSecondary; help: "Copiar link"
                    onActivated: row.run("copyLink")
                }
                KoviRowActionButton {
                    visible: row.trailing === "actionsMenu" && row.offers("reveal")
                    icon: "folder"; tint: KoviTheme.accentLight
                    help: row.isUpload ? "Mostrar arquivo local" : "Abrir pasta"
                    onActivated: row.run("reveal")
                }
                KoviRowActionButton {
                    objectName: "cancelButton"
                    visible: row.trailing === "actionsMenu" && row.offers("cancel")
                    icon: "xmark"; tint: KoviTheme.danger; help: "Cancelar"
                    onActivated: row.run("cancel")
                }
            }
        }

        KoviProgressStyle {
            visible: row.showsBar
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 10
            implicitHeight: 3
            value: row.barValue
            color: row.isPaused ? KoviTheme.warning : row.kind
            Accessible.name: row.isUpload ? "Progresso do upload" : "Progresso do download"
            Accessible.description: row.barAccessibleValue
        }

        TransferSubFileList {
            Layout.fillWidth: true
            visible: row.isExpanded && row.subFileCount > 0
            files: visible ? row.subFiles : null
        }
    }
}
