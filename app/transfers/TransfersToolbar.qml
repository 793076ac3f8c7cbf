import QtQuick
import QtQuick.Layouts

// The bottom bar of the transfers panel: clear finished items, copy the
// technical report, retry failed uploads, and the two cancellations (each asks
// first). Which entries show comes from the panel model.
Rectangle {
    id: bar

    required property var panel
    readonly property var flags: panel.toolbar

    implicitHeight: row.implicitHeight + 16
    color: KoviTheme.surface

    component ToolbarText: Text {
        id: entry
        property string action
        signal activated()
        font: KoviTheme.font12
        Accessible.role: Accessible.Button
        Accessible.name: text
        TapHandler { enabled: entry.enabled; onTapped: entry.activated() }
    }

    RowLayout {
        id: row
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 16; rightMargin: 16 }
        spacing: 10
        ToolbarText {
            visible: bar.flags.clearDownloads === true
            text: "Limpar downloads concluídos"
            color: KoviTheme.textTertiary
            onActivated: bar.panel.clearFinishedDownloads()
        }
        Row {
            objectName: "copyReportButton"
            spacing: 5
            enabled: bar.flags.copyReportEnabled === true
            opacity: enabled ? 1 : 0.45
            Accessible.role: Accessible.Button
            Accessible.name: "Copiar relatório técnico"
            TransferGlyph { name: "doc.on.doc"; size: 11; color: KoviTheme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "Copiar relatório técnico"; font: KoviTheme.font12; color: KoviTheme.textTertiary; anchors.verticalCenter: parent.verticalCenter }
            TapHandler { enabled: parent.enabled; onTapped: bar.panel.copyTechnicalReport() }
        }
        ToolbarText {
            visible: bar.flags.clearUploads === true
            text: "Limpar uploads concluídos"
            color: KoviTheme.textTertiary
            onActivated: bar.panel.clearFinishedUploads()
        }
        ToolbarText {
            visible: bar.flags.retryUploads === true
            text: "Repetir uploads com erro"
            color: KoviTheme.accentLight
            onActivated: bar.panel.retryFailedUploads()
        }
        Item { Layout.fillWidth: true }
        ToolbarText {
            objectName: "cancelUploadsButton"
            visible: bar.flags.cancelUploads === true
            text: "Cancelar uploads"
            color: KoviTheme.danger
            onActivated: bar.panel.askCancelUploads()
        }
        ToolbarText {
            objectName: "cancelAllButton"
            visible: bar.flags.cancelAll === true
            text: "Cancelar todos"
            color: KoviTheme.danger
            onActivated: bar.panel.askCancelAll()
        }
    }
}
