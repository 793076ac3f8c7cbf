import QtQuick
import QtQuick.Layouts

// The transfers the last quit interrupted: "Continuar" puts them back in the
// queues, "Descartar" drops their records.
Rectangle {
    id: banner

    required property var panel

    implicitHeight: row.implicitHeight + 20
    color: Qt.rgba(1, 0.722, 0, 0.08)

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
        spacing: 10
        TransferGlyph { name: "arrow.clockwise.circle.fill"; size: 16; color: KoviTheme.warning }
        ColumnLayout {
            spacing: 2
            Layout.fillWidth: true
            Text { objectName: "interruptedTitle"; text: banner.panel.interruptedTitle; font: KoviTheme.font13Semibold; color: KoviTheme.textPrimary }
            Text {
                Layout.fillWidth: true
                text: "O app pode recolocar esses itens na fila. Downloads podem validar o arquivo existente antes de continuar."
                wrapMode: Text.Wrap
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
            }
        }
        Text {
            objectName: "continueInterrupted"
            text: "Continuar"
            font: KoviTheme.font11Medium
            color: KoviTheme.accentLight
            Accessible.role: Accessible.Button
            Accessible.name: text
            TapHandler { onTapped: banner.panel.continueInterrupted() }
        }
        Text {
            objectName: "discardInterrupted"
            text: "Descartar"
            font: KoviTheme.font11
            color: KoviTheme.textTertiary
            Accessible.role: Accessible.Button
            Accessible.name: text
            TapHandler { onTapped: banner.panel.discardInterrupted() }
        }
    }
}
