import QtQuick
import QtQuick.Layouts
import Kovi

// "Sobre": the application and its version, the ways to get help, and whether the
// media tools are in place, with a check and repair whose report shows here. The
// repair run is the application's one run (MediaToolsRepair), so it goes on when
// the section is left and its report is waiting when it comes back.
ColumnLayout {
    id: section

    property MediaToolsRepair tools
    readonly property bool isRunning: tools !== null && tools.isRunning
    readonly property string log: tools !== null ? tools.log : ""

    spacing: 24

    Component.onCompleted: if (tools !== null) tools.refreshAvailability()

    component ToolRow: RowLayout {
        id: toolRow
        property string name
        property bool available
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 12
        Rectangle {
            implicitWidth: 8
            implicitHeight: 8
            radius: 4
            color: toolRow.available ? KoviTheme.success : KoviTheme.danger
        }
        Text {
            Layout.fillWidth: true
            text: toolRow.name
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: KoviTheme.font13Medium
            color: KoviTheme.textPrimary
        }
        Text {
            visible: toolRow.available
            text: "Instalado"
            font: KoviTheme.font11
            color: KoviTheme.success
        }
        Rectangle {
            visible: !toolRow.available
            implicitWidth: repairText.implicitWidth + 16
            implicitHeight: repairText.implicitHeight + 6
            radius: 5
            color: KoviTheme.surfaceRaised
            Text {
                id: repairText
                anchors.centerIn: parent
                text: "Reparar pelo app"
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
            }
        }
    }

    SettingsSectionHeader { symbol: "info.circle"; title: "Sobre" }

    SettingsSectionCard {
        Layout.fillWidth: true

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 16
            KoviMark { size: 60 }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Text {
                    text: "Kovi Radurevava"
                    font.pixelSize: 16
                    font.weight: Font.Bold
                    color: KoviTheme.textPrimary
                }
                Text {
                    objectName: "aboutVersion"
                    text: "Versão " + SettingsContext.appVersion
                    font: KoviTheme.font12
                    color: KoviTheme.textTertiary
                }
                Text {
                    objectName: "aboutBuild"
                    text: "Build " + SettingsContext.appBuild
                    font: KoviTheme.font11
                    color: KoviTheme.textTertiary
                }
            }
        }
    }

    SettingsSectionCard {
        title: "Ajuda"
        Layout.fillWidth: true

        SettingsActionRow {
            objectName: "reportProblemRow"
            symbol: "exclamationmark.bubble"
            title: "Reportar problema"
            subtitle: "Conte o que aconteceu; os dados técnicos vão junto, sem arquivos nem links"
            onActivated: SettingsContext.openReportProblem()
        }
        SettingsSeparator {
            objectName: "supportSeparator"
            visible: SettingsContext.supportAddress.length > 0
        }
        SettingsActionRow {
            objectName: "supportRow"
            visible: SettingsContext.supportAddress.length > 0
            symbol: "envelope"
            title: "Falar com o suporte"
            subtitle: SettingsContext.supportAddress
            trailingSymbol: "arrow.up.right"
            onActivated: SettingsContext.openSupport()
        }
        SettingsSeparator {}
        SettingsActionRow {
            objectName: "termsRow"
            symbol: "doc.text"
            title: "Termos de uso"
            trailingSymbol: "arrow.up.right"
            onActivated: SettingsContext.openTerms()
        }
        SettingsSeparator {}
        SettingsActionRow {
            objectName: "privacyRow"
            symbol: "hand.raised"
            title: "Política de privacidade"
            trailingSymbol: "arrow.up.right"
            onActivated: SettingsContext.openPrivacy()
        }
    }

    SettingsSectionCard {
        title: "Componentes de mídia"
        Layout.fillWidth: true

        ToolRow {
            objectName: "ytDlpRow"
            name: "yt-dlp"
            available: section.tools !== null && section.tools.ytDlpAvailable
        }
        SettingsSeparator {}
        ToolRow {
            objectName: "ffmpegRow"
            name: "FFmpeg"
            available: section.tools !== null && section.tools.ffmpegAvailable
        }
        SettingsSeparator {}
        SettingsActionRow {
            objectName: "repairRow"
            enabled: !section.isRunning && section.tools !== null
            symbol: "wrench.and.screwdriver"
            title: section.isRunning ? "Verificando…" : "Verificar e reparar"
            titleColor: section.isRunning ? KoviTheme.textTertiary : KoviTheme.textPrimary
            subtitle: "Procura e corrige problemas no yt-dlp e no FFmpeg"
            busy: section.isRunning
            onActivated: section.tools.run()
        }
        SettingsSeparator { visible: section.log !== "" }
        Rectangle {
            objectName: "repairLog"
            visible: section.log !== ""
            Layout.fillWidth: true
            implicitHeight: logLines.implicitHeight + 28
            color: Qt.rgba(0x1E / 255, 0x1E / 255, 0x23 / 255, 0.5)
            // The report line by line; a line's mark is drawn as a symbol of the
            // icon font, which every install has, in the mark's colour.
            Column {
                id: logLines
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 14
                Repeater {
                    model: section.tools !== null ? section.tools.logLines : []
                    delegate: Row {
                        id: logLine
                        required property var modelData
                        width: parent ? parent.width : 0
                        spacing: 5
                        KoviIcon {
                            objectName: "repairLogMark-" + logLine.modelData.mark
                            visible: logLine.modelData.mark !== ""
                            name: logLine.modelData.mark === "success" ? "checkmark.circle.fill"
                                : logLine.modelData.mark === "failure" ? "xmark.circle.fill"
                                : "exclamationmark.triangle.fill"
                            size: 12
                            height: lineText.lineCount > 0 ? lineText.height / lineText.lineCount : 12
                            color: logLine.modelData.mark === "success" ? KoviTheme.success
                                 : logLine.modelData.mark === "failure" ? KoviTheme.danger
                                 : KoviTheme.warning
                        }
                        Text {
                            id: lineText
                            width: parent.width - (logLine.modelData.mark !== "" ? 17 : 0)
                            text: logLine.modelData.text === "" ? " " : logLine.modelData.text
                            textFormat: Text.PlainText
                            font.family: "monospace"
                            font.pixelSize: 11
                            color: KoviTheme.textSecondary
                            wrapMode: Text.WrapAnywhere
                        }
                    }
                }
            }
        }
    }
}
