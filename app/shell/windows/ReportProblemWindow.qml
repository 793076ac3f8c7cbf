import QtQuick
import Kovi
import QtQuick.Window

// The "Reportar problema" window: at most one, centred on the screen. The report
// form comes with the problem-report subsystem.
Window {
    id: report

    readonly property var commands: ShellContext.commands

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

    SecondaryWindowFrame {
        anchors.fill: parent
        heading: "Reportar problema"
        detail: "Descreva o que aconteceu e envie junto um relatório técnico sem dados pessoais."
    }
}
