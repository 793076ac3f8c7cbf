import QtQuick
import QtQuick.Layouts
import Kovi

// A row of the About section that acts when clicked anywhere: a leading symbol in
// the accent colour, a title with an optional subtitle, and a trailing symbol (or
// a small spinner while `busy`).
Item {
    id: row

    property string symbol
    property string title
    property string subtitle
    property string trailingSymbol: "chevron.right"
    property bool busy: false
    property color titleColor: KoviTheme.textPrimary
    signal activated()

    Layout.fillWidth: true
    implicitHeight: content.implicitHeight + 20
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.onPressAction: if (row.enabled) row.activated()

    RowLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 12
        KoviIcon {
            Layout.preferredWidth: 20
            name: row.symbol
            size: 13
            color: KoviTheme.accentLight
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "actionTitle"
                Layout.fillWidth: true
                text: row.title
                font: KoviTheme.font13Medium
                color: row.titleColor
            }
            Text {
                Layout.fillWidth: true
                visible: row.subtitle !== ""
                text: row.subtitle
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
                wrapMode: Text.WordWrap
            }
        }
        KoviIcon {
            visible: !row.busy
            name: row.trailingSymbol
            size: 11
            color: KoviTheme.textTertiary
        }
        KoviIcon {
            objectName: "busyIndicator"
            visible: row.busy
            name: "arrow.clockwise"
            size: 12
            color: KoviTheme.textTertiary
            RotationAnimator on rotation {
                running: row.busy
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
            }
        }
    }
    TapHandler { onTapped: row.activated() }
}
