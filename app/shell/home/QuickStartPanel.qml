pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// The "Primeiros passos" column at the trailing edge of the home screen: the
// progress over the counted steps, one row per listed step (a done row is ticked,
// struck through and no longer clickable), and the close button. Every rule and
// every flag lives in the home screen's model.
Rectangle {
    id: panel

    required property var home

    color: KoviTheme.surface
    implicitWidth: 260

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                spacing: 2
                Text {
                    text: "Primeiros passos"
                    font: KoviTheme.font13Semibold
                    color: KoviTheme.textPrimary
                }
                Text {
                    objectName: "quickStartProgressText"
                    text: panel.home.progressText
                    font: KoviTheme.font11
                    color: KoviTheme.textTertiary
                }
            }
            Item { Layout.fillWidth: true }
            Item {
                objectName: "quickStartClose"
                Layout.alignment: Qt.AlignTop
                implicitWidth: 22
                implicitHeight: 22
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: "Fechar primeiros passos"
                Accessible.onPressAction: panel.home.dismissQuickStart()
                Keys.onSpacePressed: panel.home.dismissQuickStart()
                KoviIcon {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 10
                    font.weight: Font.DemiBold
                    color: closeHover.hovered ? KoviTheme.textSecondary : KoviTheme.textTertiary
                }
                HoverHandler { id: closeHover }
                TapHandler { onTapped: panel.home.dismissQuickStart() }
                ToolTip.visible: closeHover.hovered && Window.window !== null
                ToolTip.delay: 600
                ToolTip.text: "Fechar primeiros passos"
            }
        }

        KoviProgressStyle {
            objectName: "quickStartProgress"
            Layout.fillWidth: true
            implicitHeight: 4
            color: KoviTheme.accentLight
            from: 0
            to: Math.max(panel.home.countedCount, 1)
            value: panel.home.doneCount
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Repeater {
                model: panel.home.steps
                delegate: QuickStartStepRow {
                    id: stepDelegate
                    required property var modelData
                    Layout.fillWidth: true
                    step: stepDelegate.modelData
                    onActivated: panel.home.performStep(stepDelegate.modelData.step)
                }
            }
        }

        Item { Layout.fillHeight: true }

        Text {
            Layout.fillWidth: true
            text: "Este guia some quando você terminar."
            font: KoviTheme.font11
            color: KoviTheme.textTertiary
            wrapMode: Text.WordWrap
        }
    }
}
