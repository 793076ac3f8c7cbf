pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Kovi

// The speed diagnostic in the "Downloads" section: a header with the run button,
// one row per probe as soon as it ends, and the recommended preset with
// "Aplicar" when it differs from the one in force. The run and its rows belong
// to the application's one diagnostic, so both settings views show the same.
ColumnLayout {
    id: card

    property SpeedDiagnostic diagnostic: SettingsContext.diagnostic
    readonly property bool running: card.diagnostic !== null && card.diagnostic.isRunning
    readonly property var results: card.diagnostic !== null ? card.diagnostic.results : []
    readonly property string suggested: card.diagnostic !== null ? card.diagnostic.suggestedPreset : ""
    readonly property color accentFill: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.12)

    Layout.fillWidth: true
    spacing: 0

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        implicitHeight: 1
        color: KoviTheme.border
    }

    RowLayout {
        objectName: "diagnosticHeader"
        Layout.fillWidth: true
        Layout.margins: 14
        spacing: 12

        Rectangle {
            implicitWidth: 28
            implicitHeight: 28
            radius: 7
            color: card.accentFill
            KoviIcon {
                anchors.centerIn: parent
                name: "speedometer"
                size: 16
                color: KoviTheme.accentLight
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                Layout.fillWidth: true
                text: "Diagnóstico de velocidade"
                font: KoviTheme.font13Semibold
                color: KoviTheme.textPrimary
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                text: "Mede sua internet e recomenda a configuração ideal."
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
                wrapMode: Text.WordWrap
            }
        }
        Rectangle {
            objectName: "runDiagnosticButton"
            enabled: card.diagnostic !== null && !card.running
            implicitWidth: runLabel.implicitWidth + 20
            implicitHeight: runLabel.implicitHeight + 12
            radius: 6
            color: card.accentFill
            Accessible.role: Accessible.Button
            Accessible.name: runText.text
            Accessible.onPressAction: if (enabled) card.diagnostic.runDiagnostic()
            RowLayout {
                id: runLabel
                anchors.centerIn: parent
                spacing: 6
                KoviIcon {
                    objectName: "runSpinner"
                    visible: card.running
                    name: "arrow.clockwise"
                    size: 11
                    color: KoviTheme.accentLight
                    RotationAnimator on rotation {
                        running: card.running
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
                Text {
                    id: runText
                    text: card.running ? "Testando..." : "Iniciar teste"
                    font: KoviTheme.font11Medium
                    color: card.running ? KoviTheme.textTertiary : KoviTheme.accentLight
                }
            }
            TapHandler { onTapped: card.diagnostic.runDiagnostic() }
        }
    }

    Divider { visible: card.results.length > 0 }

    Repeater {
        model: card.results
        delegate: ColumnLayout {
            id: resultRow
            required property var modelData
            required property int index
            Layout.fillWidth: true
            spacing: 0
            RowLayout {
                objectName: "diagnosticResult"
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 10
                KoviIcon {
                    Layout.preferredWidth: 18
                    name: resultRow.modelData.icon
                    size: 12
                    color: resultRow.modelData.color
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        Layout.fillWidth: true
                        text: resultRow.modelData.title
                        font: KoviTheme.font11Medium
                        color: KoviTheme.textPrimary
                    }
                    Text {
                        objectName: "resultDetail"
                        Layout.fillWidth: true
                        text: resultRow.modelData.detail
                        textFormat: Text.PlainText
                        font: KoviTheme.font11
                        color: KoviTheme.textTertiary
                        wrapMode: Text.Wrap
                    }
                }
                Text {
                    objectName: "resultValue"
                    text: resultRow.modelData.value
                    font.family: "monospace"
                    font.pixelSize: 11
                    color: resultRow.modelData.color
                }
            }
            Divider { visible: resultRow.index < card.results.length - 1 }
        }
    }

    Divider { visible: card.results.length > 0 && card.suggested !== "" }

    RowLayout {
        objectName: "recommendationRow"
        visible: card.results.length > 0 && card.suggested !== ""
        Layout.fillWidth: true
        Layout.leftMargin: 14
        Layout.rightMargin: 14
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        spacing: 10
        KoviIcon {
            Layout.preferredWidth: 18
            name: "lightbulb.fill"
            size: 12
            color: KoviTheme.warning
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Text {
                objectName: "recommendationTitle"
                Layout.fillWidth: true
                text: "Configuração recomendada: " + card.suggested
                font: KoviTheme.font11Medium
                color: KoviTheme.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "recommendationDetail"
                Layout.fillWidth: true
                text: card.diagnostic !== null ? card.diagnostic.recommendationDetail : ""
                textFormat: Text.PlainText
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
                wrapMode: Text.Wrap
            }
        }
        Rectangle {
            objectName: "applyRecommendationButton"
            implicitWidth: applyText.implicitWidth + 20
            implicitHeight: applyText.implicitHeight + 10
            radius: 6
            color: card.accentFill
            Accessible.role: Accessible.Button
            Accessible.name: applyText.text
            Accessible.onPressAction: card.diagnostic.applySuggestedPreset()
            Text {
                id: applyText
                anchors.centerIn: parent
                text: "Aplicar"
                font: KoviTheme.font11Medium
                color: KoviTheme.accentLight
            }
            TapHandler { onTapped: card.diagnostic.applySuggestedPreset() }
        }
    }
}
