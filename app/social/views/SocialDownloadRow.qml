pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One social download: the platform tile, the title, the meta line (platform ·
// format, and speed · time while downloading), the paused note or the failure
// with its repair link, the status badge, pause/resume and the actions menu,
// and the progress bar. Every text and flag comes from the rows model; each
// action goes to the screen's model with the item's id.
Rectangle {
    id: row

    required property var screen
    required property string itemId
    required property string title
    required property string platformSymbol
    required property string platformName
    required property string formatName
    required property string speed
    required property string eta
    required property string status
    required property string statusLine
    required property bool offersRepair
    required property string badgeSymbol
    required property string badgeCaption
    required property string badgeColor
    required property bool badgeCapsule
    required property bool badgeSpinner
    required property string badgeHelp
    required property bool showsProgress
    required property real progress
    required property bool showsPauseResume
    required property bool isPaused
    required property var menuEntries

    readonly property color badgeTint: KoviTheme[row.badgeColor] !== undefined ? KoviTheme[row.badgeColor] : KoviTheme.textTertiary
    readonly property bool repairing: row.screen.isRepairingEngine

    function run(action) {
        row.screen.rowAction(row.itemId, action)
    }

    objectName: "socialRow"
    implicitHeight: content.implicitHeight
    color: hover.hovered ? KoviTheme.surfaceRaised : "transparent"
    Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }

    HoverHandler { id: hover }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 11
            Layout.bottomMargin: 11
            spacing: 12

            Rectangle {
                implicitWidth: 36
                implicitHeight: 36
                radius: 8
                color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.1)
                KoviIcon {
                    anchors.centerIn: parent
                    name: row.platformSymbol
                    size: 15
                    color: KoviTheme.accentSoft
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 3
                Text {
                    objectName: "socialRowTitle"
                    Layout.fillWidth: true
                    text: row.title
                    textFormat: Text.PlainText
                    font: KoviTheme.font13
                    color: KoviTheme.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                RowLayout {
                    objectName: "socialRowMeta"
                    spacing: 6
                    Text { text: row.platformName; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 10; font.weight: Font.Medium; color: KoviTheme.textTertiary }
                    Text { text: "·"; font: KoviTheme.font10; color: KoviTheme.textTertiary }
                    Text { text: row.formatName; textFormat: Text.PlainText; elide: Text.ElideRight; font: KoviTheme.font10; color: KoviTheme.textTertiary }
                    Text { visible: row.speed.length > 0; text: "·"; font: KoviTheme.font10; color: KoviTheme.textTertiary }
                    Text {
                        visible: row.speed.length > 0
                        text: row.speed
                        font.family: "monospace"
                        font.pixelSize: 10
                        color: KoviTheme.textTertiary
                    }
                    Text {
                        visible: row.eta.length > 0
                        text: "· " + row.eta
                        font.family: "monospace"
                        font.pixelSize: 10
                        color: KoviTheme.textTertiary
                    }
                }
                Text {
                    objectName: "socialRowStatusLine"
                    visible: row.statusLine.length > 0
                    Layout.fillWidth: true
                    text: row.statusLine
                    font: row.status === "failed" ? KoviTheme.font10 : KoviTheme.font11
                    color: row.status === "failed" ? KoviTheme.danger : KoviTheme.textTertiary
                    wrapMode: Text.Wrap
                    maximumLineCount: row.status === "failed" ? 2 : 1
                    elide: Text.ElideRight
                }
                LinkSheetButton {
                    objectName: "socialRowRepair"
                    visible: row.offersRepair
                    Layout.topMargin: 2
                    implicitHeight: 20
                    sidePadding: 8
                    capsule: true
                    spacing: 5
                    enabled: !row.repairing
                    busy: row.repairing
                    symbol: "wrench.and.screwdriver"
                    text: row.repairing ? "Reparando..." : "Reparar e tentar de novo"
                    labelFont: KoviTheme.font11Medium
                    textColor: KoviTheme.accentSoft
                    fillColor: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.1)
                    Accessible.name: "Reparar e tentar de novo " + row.title
                    ToolTip.visible: hovered && Window.window !== null
                    ToolTip.delay: 600
                    ToolTip.text: "Atualiza e testa o motor de download e tenta de novo os downloads que falharam"
                    onClicked: row.run("repair")
                }
            }

            RowLayout {
                Layout.preferredWidth: 184
                Layout.maximumWidth: 184
                spacing: 8
                Item { Layout.fillWidth: true }

                // The status badge: a tinted capsule, or a spinner while fetching.
                Rectangle {
                    id: badge
                    objectName: "socialRowBadge"
                    property string caption: row.badgeCaption
                    implicitWidth: badgeRow.implicitWidth + (row.badgeCapsule ? 16 : 0)
                    implicitHeight: badgeRow.implicitHeight + 6
                    radius: height / 2
                    color: row.badgeCapsule ? Qt.rgba(row.badgeTint.r, row.badgeTint.g, row.badgeTint.b, 0.1) : "transparent"
                    RowLayout {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        KoviSpinner {
                            objectName: "socialRowSpinner"
                            visible: row.badgeSpinner
                            running: row.badgeSpinner
                            size: 12
                            color: KoviTheme.accentSoft
                        }
                        KoviIcon {
                            visible: row.badgeSymbol.length > 0
                            name: row.badgeSymbol
                            size: 10
                            color: row.badgeTint
                        }
                        Text {
                            text: row.badgeCaption
                            font: row.badgeCapsule ? KoviTheme.font11Medium : KoviTheme.font11
                            color: row.badgeTint
                        }
                    }
                    HoverHandler { id: badgeHover }
                    ToolTip.visible: row.badgeHelp.length > 0 && badgeHover.hovered && Window.window !== null
                    ToolTip.delay: 400
                    ToolTip.text: row.badgeHelp
                }

                KoviPauseResumeButton {
                    objectName: "socialPauseResume"
                    visible: row.showsPauseResume
                    isPaused: row.isPaused
                    kind: "download"
                    onPauseRequested: row.run("pause")
                    onResumeRequested: row.run("resume")
                }

                Rectangle {
                    id: menuButton
                    objectName: "socialRowMenuButton"
                    implicitWidth: 26
                    implicitHeight: 26
                    radius: 6
                    color: KoviTheme.surfaceRaised
                    Accessible.role: Accessible.ButtonMenu
                    Accessible.name: "Ações para " + row.title
                    KoviIcon {
                        anchors.centerIn: parent
                        name: "ellipsis"
                        size: 13
                        color: KoviTheme.textSecondary
                    }
                    HoverHandler { id: menuHover }
                    TapHandler { onTapped: actionsMenu.open() }
                    ToolTip.visible: menuHover.hovered && !actionsMenu.visible && Window.window !== null
                    ToolTip.delay: 600
                    ToolTip.text: "Ações do download"

                    Popup {
                        id: actionsMenu
                        objectName: "socialRowMenu"
                        y: menuButton.height + 4
                        x: menuButton.width - width
                        // Kept inside the window: near its bottom edge the menu
                        // moves up rather than running off it.
                        margins: 8
                        padding: 4
                        background: Rectangle {
                            radius: 8
                            color: KoviTheme.surfaceRaised
                            border.width: 1
                            border.color: Qt.rgba(1, 1, 1, 0.1)
                        }
                        Column {
                            id: menuColumn
                            // As wide as the longest entry needs, never narrower
                            // than the usual menu: no caption is ever cut.
                            readonly property real widest: {
                                let widest = 180
                                for (let i = 0; i < menuEntries.count; ++i) {
                                    const entryItem = menuEntries.itemAt(i)
                                    if (entryItem)
                                        widest = Math.max(widest, entryItem.implicitWidth)
                                }
                                return Math.ceil(widest)
                            }
                            Repeater {
                                id: menuEntries
                                model: row.menuEntries
                                delegate: Item {
                                    id: entry
                                    required property var modelData
                                    // A destructive entry comes after a separator line.
                                    readonly property int separatorHeight: entry.modelData.destructive ? 9 : 0
                                    implicitWidth: entryRow.implicitWidth + 16
                                    implicitHeight: separatorHeight + 28
                                    width: menuColumn.widest
                                    height: implicitHeight
                                    Rectangle {
                                        visible: entry.modelData.destructive
                                        width: parent.width
                                        height: 9
                                        color: "transparent"
                                        Rectangle {
                                            anchors.centerIn: parent
                                            width: parent.width - 8
                                            height: 1
                                            color: KoviTheme.border
                                        }
                                    }
                                    Rectangle {
                                        objectName: "socialMenu-" + entry.modelData.action
                                        y: entry.separatorHeight
                                        width: parent.width
                                        height: 28
                                        radius: 5
                                        enabled: entry.modelData.enabled
                                        opacity: enabled ? 1 : 0.4
                                        color: entryArea.containsMouse ? Qt.rgba(1, 1, 1, 0.06) : "transparent"
                                        Accessible.role: Accessible.MenuItem
                                        Accessible.name: entry.modelData.caption
                                        RowLayout {
                                            id: entryRow
                                            anchors.fill: parent
                                            anchors.leftMargin: 8
                                            anchors.rightMargin: 8
                                            spacing: 8
                                            KoviIcon {
                                                Layout.preferredWidth: 14
                                                name: entry.modelData.symbol
                                                size: 12
                                                color: entry.modelData.destructive ? KoviTheme.danger : KoviTheme.textSecondary
                                            }
                                            Text {
                                                objectName: "socialMenuCaption"
                                                Layout.fillWidth: true
                                                text: entry.modelData.caption
                                                font: KoviTheme.font12
                                                color: entry.modelData.destructive ? KoviTheme.danger : KoviTheme.textPrimary
                                                elide: Text.ElideRight
                                            }
                                        }
                                        MouseArea {
                                            id: entryArea
                                            anchors.fill: parent
                                            hoverEnabled: true
                                            onClicked: {
                                                actionsMenu.close()
                                                row.run(entry.modelData.action)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        KoviProgressStyle {
            objectName: "socialRowProgress"
            visible: row.showsProgress
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.bottomMargin: 10
            implicitHeight: 2
            value: row.progress
            color: row.isPaused ? KoviTheme.warning : KoviTheme.accentSoft
        }
    }
}
