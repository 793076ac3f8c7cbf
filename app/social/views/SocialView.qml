pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// The social downloads screen: the platform tabs, then a scrolling column of
// the input card, the notices about the media tools, the download engine and
// Instagram, the running and finished downloads, or the empty state. The screen
// model (a new one for every screen the window makes) holds the state and the
// rules; this view only shows it.
Rectangle {
    id: view

    // The platform's raw value ("YouTube" ...) and the prefilled link.
    required property string platform
    property string link: ""
    readonly property SocialScreenModel screen: screenModel

    objectName: "socialView"
    color: KoviTheme.background

    SocialScreenModel {
        id: screenModel
        initialPlatform: view.platform
        initialLink: view.link
    }
    Component.onCompleted: screenModel.appeared()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The tabs.
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: tabRow.implicitHeight + 20
            color: KoviTheme.surface
            Flickable {
                anchors.fill: parent
                contentWidth: tabRow.implicitWidth + 32
                interactive: contentWidth > width
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Row {
                    id: tabRow
                    x: 16
                    y: 10
                    spacing: 4
                    Repeater {
                        model: screenModel.tabs
                        delegate: LinkSheetButton {
                            id: tab
                            required property var modelData
                            readonly property bool chosen: screenModel.selectedPlatform === tab.modelData.platform
                            objectName: "socialTab-" + tab.modelData.platform
                            implicitHeight: 28
                            sidePadding: 14
                            capsule: true
                            symbol: tab.modelData.symbol
                            text: tab.modelData.label
                            labelFont: Qt.font({ pixelSize: 12, weight: tab.chosen ? Font.DemiBold : Font.Normal })
                            textColor: tab.chosen ? "white" : KoviTheme.textSecondary
                            fillColor: tab.chosen ? KoviTheme.accent : KoviTheme.surfaceRaised
                            onClicked: screenModel.selectPlatform(tab.modelData.platform)
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: KoviTheme.border
        }

        ScrollView {
            id: scroller
            objectName: "socialScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                width: scroller.availableWidth
                spacing: 20

                Item { implicitHeight: 0 }

                SocialInputCard {
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    screen: screenModel
                }

                SocialNoticeBanner {
                    objectName: "socialToolsBanner"
                    visible: screenModel.showsToolsBanner
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    symbol: "exclamationmark.triangle.fill"
                    title: screenModel.toolsBannerTitle
                    detail: "O Kovi consegue restaurar os arquivos internos sem usar Terminal."
                    actionTitle: screenModel.isRepairingTools ? "Reparando..." : "Reparar agora"
                    actionBusy: screenModel.isRepairingTools
                    actionEnabled: !screenModel.isRepairingTools
                    onActionRequested: screenModel.repairMediaTools()
                }

                SocialNoticeBanner {
                    objectName: "socialEngineBanner"
                    visible: screenModel.showsEngineBanner
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    symbol: "wrench.and.screwdriver.fill"
                    title: screenModel.engineRepairTitle
                    detail: "O Kovi atualiza e testa o motor de download e depois tenta de novo. Pode levar alguns minutos."
                    actionTitle: screenModel.isRepairingEngine ? "Reparando..." : "Reparar e tentar de novo"
                    actionBusy: screenModel.isRepairingEngine
                    actionEnabled: !screenModel.isRepairingEngine && !screenModel.isRepairingTools
                    closable: true
                    onActionRequested: screenModel.repairEngineAndRetry()
                    onCloseRequested: screenModel.dismissEngineBanner()
                }

                SocialNoticeBanner {
                    objectName: "socialInstagramNotice"
                    visible: screenModel.showsInstagramNotice
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    tint: KoviTheme.accent
                    symbolColor: KoviTheme.accentSoft
                    symbol: "safari"
                    detailSpacing: 3
                    title: screenModel.instagramNoticeTitle
                    detail: screenModel.instagramNoticeDetail
                    actionTitle: screenModel.instagramNoticeActionTitle
                    onActionRequested: screenModel.instagramNoticeAction()
                }

                SocialDownloadSection {
                    objectName: "socialActiveSection"
                    visible: screenModel.active.count > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    screen: screenModel
                    title: "Em andamento"
                    rows: screenModel.active
                }

                SocialDownloadSection {
                    objectName: "socialFinishedSection"
                    visible: screenModel.finished.count > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: 20
                    Layout.rightMargin: 20
                    screen: screenModel
                    title: "Concluídos"
                    rows: screenModel.finished
                }

                SocialEmptyState {
                    visible: screenModel.isEmpty
                    Layout.fillWidth: true
                    // Close under the card, so that at the smallest window the
                    // whole invitation shows above the bottom edge.
                    Layout.leftMargin: 48
                    Layout.rightMargin: 48
                    Layout.topMargin: 8
                    Layout.bottomMargin: 12
                    symbol: screenModel.emptySymbol
                }

                Item { implicitHeight: 0 }
            }
        }
    }
}
