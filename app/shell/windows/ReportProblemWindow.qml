import QtQuick
import QtQuick.Layouts
import Kovi
import QtQuick.Window

// The "Reportar problema" window: at most one, centred on the screen. It shows
// where the report comes from: the header and, for a transfer that failed, the
// error the user saw (already without secrets). The description form comes with
// the problem-report subsystem.
Window {
    id: report

    readonly property var commands: ShellContext.commands
    readonly property string shownError: ProblemReportCenter.errorMessage.trim()

    title: "Reportar problema"
    width: 520
    height: 420
    minimumWidth: 520
    minimumHeight: 420
    x: Screen.width > 0 ? (Screen.width - width) / 2 : 0
    y: Screen.height > 0 ? (Screen.height - height) / 2 : 0
    color: KoviTheme.background
    visible: commands.reportProblemOpen
    onClosing: commands.closeReportProblem()

    Connections {
        target: report.commands
        function onRaiseReportProblem() { report.raise(); report.requestActivate() }
    }

    ColumnLayout {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 24 }
        spacing: 20

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            Text {
                text: "Reportar problema"
                font: KoviTheme.font26Semibold
                color: KoviTheme.textPrimary
            }
            Text {
                Layout.fillWidth: true
                text: "Conte o que aconteceu. O relato vai direto para a equipe do Kovi."
                font: KoviTheme.font13
                color: KoviTheme.textSecondary
                wrapMode: Text.WordWrap
            }
        }

        // The error of the transfer the report is about.
        Rectangle {
            objectName: "reportErrorBox"
            Layout.fillWidth: true
            visible: report.shownError.length > 0
            implicitHeight: errorRow.implicitHeight + 24
            radius: 10
            color: Qt.rgba(KoviTheme.danger.r, KoviTheme.danger.g, KoviTheme.danger.b, 0.1)
            border.width: 1
            border.color: Qt.rgba(KoviTheme.danger.r, KoviTheme.danger.g, KoviTheme.danger.b, 0.25)
            RowLayout {
                id: errorRow
                anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                spacing: 8
                KoviIcon {
                    Layout.alignment: Qt.AlignTop
                    name: "xmark.octagon.fill"
                    size: 11
                    color: KoviTheme.danger
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        text: "Erro desta transferência"
                        font: KoviTheme.font11Medium
                        color: KoviTheme.textPrimary
                    }
                    Text {
                        objectName: "reportErrorText"
                        Layout.fillWidth: true
                        text: report.shownError
                        textFormat: Text.PlainText
                        font: KoviTheme.font11
                        color: KoviTheme.textSecondary
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                    }
                }
            }
        }

        Text {
            Layout.fillWidth: true
            text: "Descreva o que aconteceu e envie junto um relatório técnico sem dados pessoais."
            font: KoviTheme.font12
            color: KoviTheme.textTertiary
            wrapMode: Text.WordWrap
        }
    }
}
