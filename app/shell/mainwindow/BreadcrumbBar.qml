pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The path of the Drive folder on screen: a "current destination" badge and
// one crumb per folder of the stack ({id, name} entries, root first). A crumb
// is known by its position; clicking it asks for that position. Long paths
// keep every name and scroll sideways.
Rectangle {
    id: bar

    property var folderStack: []
    property bool compact: false

    signal crumbActivated(int position)

    implicitHeight: row.implicitHeight + (compact ? 0 : 16)
    implicitWidth: 320
    color: compact ? "transparent" : KoviTheme.surface

    Accessible.role: Accessible.Grouping
    Accessible.name: "Destino atual no Google Drive"

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: bar.compact ? 0 : 20
        anchors.rightMargin: bar.compact ? 0 : 20
        spacing: 10

        Rectangle {
            objectName: "destinationBadge"
            implicitWidth: bar.compact ? 28 : badge.implicitWidth + 18
            implicitHeight: bar.compact ? 28 : badge.implicitHeight + 10
            radius: height / 2
            color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.14)
            RowLayout {
                id: badge
                anchors.centerIn: parent
                spacing: 5
                KoviIcon { name: "scope"; size: 10; font.bold: true; color: KoviTheme.accentLight }
                Text {
                    visible: !bar.compact
                    text: "Destino atual"
                    font: KoviTheme.font11Medium
                    color: KoviTheme.accentLight
                }
            }
            HoverHandler { id: badgeHover }
            ToolTip.visible: badgeHover.hovered && Window.window !== null
            ToolTip.delay: 600
            ToolTip.text: "Destino atual no Google Drive"
        }

        Flickable {
            id: path
            Layout.fillWidth: true
            implicitHeight: crumbs.implicitHeight
            contentWidth: crumbs.implicitWidth
            contentHeight: crumbs.implicitHeight
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            RowLayout {
                id: crumbs
                spacing: 4
                Repeater {
                    model: bar.folderStack
                    RowLayout {
                        id: crumb
                        required property var modelData
                        required property int index
                        readonly property bool isLast: crumb.index === bar.folderStack.length - 1
                        spacing: 4
                        KoviIcon {
                            visible: crumb.index >= 1
                            name: "chevron.right"
                            size: 10
                            color: KoviTheme.textTertiary
                        }
                        Text {
                            objectName: "crumb" + crumb.index
                            text: crumb.modelData.name
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: crumb.isLast ? Font.DemiBold : Font.Normal
                            color: crumb.isLast ? KoviTheme.textPrimary : KoviTheme.textSecondary
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: "Ir para " + crumb.modelData.name
                            Accessible.onPressAction: bar.crumbActivated(crumb.index)
                            Keys.onSpacePressed: bar.crumbActivated(crumb.index)
                            HoverHandler { id: crumbHover }
                            TapHandler { onTapped: bar.crumbActivated(crumb.index) }
                            ToolTip.visible: crumbHover.hovered && Window.window !== null
                            ToolTip.delay: 600
                            ToolTip.text: "Ir para " + crumb.modelData.name
                        }
                    }
                }
            }
            // The newest folder stays in sight when the path grows.
            onContentWidthChanged: contentX = Math.max(0, contentWidth - width)
            onWidthChanged: contentX = Math.max(0, contentWidth - width)
        }
    }
}
