import QtQuick
import QtQuick.Layouts

// A notice of the social screen between the input card and the lists: a symbol,
// a title and a line of text, and on the right one plain button (with a spinner
// while its work runs) and, for the engine banner, a close button; all on a
// faint tint of `tint` with a border of the same colour.
Rectangle {
    id: banner

    property color tint: KoviTheme.warning
    property string symbol
    property color symbolColor: tint
    property string title
    property string detail
    property string actionTitle
    property bool actionBusy: false
    property bool actionEnabled: true
    property bool closable: false
    property real detailSpacing: 4

    signal actionRequested()
    signal closeRequested()

    implicitHeight: row.implicitHeight + 28
    radius: 10
    color: Qt.rgba(tint.r, tint.g, tint.b, 0.06)
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.2)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12
        KoviIcon { name: banner.symbol; size: 18; color: banner.symbolColor }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: banner.detailSpacing
            Text {
                objectName: "bannerTitle"
                Layout.fillWidth: true
                text: banner.title
                font: KoviTheme.font13Semibold
                color: KoviTheme.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                Layout.fillWidth: true
                text: banner.detail
                font: KoviTheme.font12
                color: KoviTheme.textSecondary
                wrapMode: Text.Wrap
            }
        }
        LinkSheetButton {
            objectName: "bannerAction"
            implicitHeight: 24
            sidePadding: 6
            enabled: banner.actionEnabled
            busy: banner.actionBusy
            text: banner.actionTitle
            labelFont: KoviTheme.font12
            textColor: KoviTheme.accentSoft
            onClicked: banner.actionRequested()
        }
        LinkSheetButton {
            objectName: "bannerClose"
            visible: banner.closable
            implicitHeight: 20
            sidePadding: 4
            symbol: "xmark"
            symbolSize: 10
            textColor: KoviTheme.textTertiary
            Accessible.name: "Fechar"
            onClicked: banner.closeRequested()
        }
    }
}
