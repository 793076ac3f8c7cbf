pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi

// The window's first section: one box that takes any link or search, the four
// social cards, the Drive card (the only thing here that needs an account) and,
// at the trailing edge, the "Primeiros passos" checklist. The model routes every
// action to the window; this file only lays out and binds.
Rectangle {
    id: homeView

    required property var home

    color: KoviTheme.background
    Component.onCompleted: home.startVisit()

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Flickable {
            id: scroller
            objectName: "homeScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: content.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            ColumnLayout {
                id: content
                objectName: "homeContent"
                x: Math.max(24, (scroller.width - width) / 2)
                y: 24
                width: Math.min(820, scroller.width - 48)
                spacing: 20

                // Heading
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: "O que você quer baixar hoje?"
                        font: KoviTheme.font26Semibold
                        color: KoviTheme.textPrimary
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        Layout.fillWidth: true
                        text: "Cole um link ou escolha uma rede. Não precisa entrar com o Google para começar."
                        font: KoviTheme.font13
                        color: KoviTheme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                }

                // The link box
                Rectangle {
                    objectName: "homeLinkBox"
                    Layout.fillWidth: true
                    implicitHeight: linkBox.implicitHeight + 40
                    radius: 16
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "#6B55F0" }
                        GradientStop { position: 0.55; color: "#3A2DA8" }
                        GradientStop { position: 1.0; color: "#1A1446" }
                    }

                    ColumnLayout {
                        id: linkBox
                        anchors.fill: parent
                        anchors.margins: 20
                        spacing: 12

                        RowLayout {
                            spacing: 8
                            KoviIcon {
                                name: "link"
                                size: 15
                                font.weight: Font.DemiBold
                                color: "white"
                            }
                            Text {
                                text: "Baixar por link"
                                font: KoviTheme.font18Semibold
                                color: "white"
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Pasta ou arquivo público do Google Drive, Dropbox, OneDrive, e vídeos do YouTube, Instagram, TikTok e X."
                            font: KoviTheme.font12
                            color: Qt.rgba(1, 1, 1, 0.8)
                            wrapMode: Text.WordWrap
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 42
                                radius: 10
                                color: Qt.rgba(0, 0, 0, 0.28)
                                border.width: linkField.activeFocus ? 1 : 0
                                border.color: Qt.rgba(1, 1, 1, 0.35)
                                RowLayout {
                                    anchors.fill: parent
                                    anchors.leftMargin: 12
                                    anchors.rightMargin: 12
                                    spacing: 8
                                    TextField {
                                        id: linkField
                                        objectName: "homeLinkField"
                                        Layout.fillWidth: true
                                        text: homeView.home.link
                                        placeholderText: "https://…"
                                        placeholderTextColor: Qt.rgba(1, 1, 1, 0.45)
                                        font: KoviTheme.font13
                                        color: "white"
                                        selectByMouse: true
                                        background: null
                                        padding: 0
                                        Accessible.name: "Link para baixar"
                                        onTextEdited: homeView.home.link = text
                                        Keys.onReturnPressed: homeView.home.submitLink()
                                        Keys.onEnterPressed: homeView.home.submitLink()
                                    }
                                    Text {
                                        id: pasteButton
                                        objectName: "homePasteButton"
                                        text: "Colar"
                                        font.pixelSize: KoviTheme.font11Medium.pixelSize
                                        font.weight: KoviTheme.font11Medium.weight
                                        // Underlined while the keyboard is on it.
                                        font.underline: pasteButton.activeFocus
                                        color: pasteHover.hovered || pasteButton.activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.85)
                                        activeFocusOnTab: true
                                        Accessible.role: Accessible.Button
                                        Accessible.name: "Colar"
                                        Accessible.onPressAction: homeView.home.pasteLink()
                                        Keys.onSpacePressed: homeView.home.pasteLink()
                                        Keys.onReturnPressed: homeView.home.pasteLink()
                                        Keys.onEnterPressed: homeView.home.pasteLink()
                                        HoverHandler { id: pasteHover; cursorShape: Qt.PointingHandCursor }
                                        TapHandler { onTapped: homeView.home.pasteLink() }
                                    }
                                }
                            }
                            Rectangle {
                                objectName: "homeDownloadButton"
                                implicitWidth: downloadLabel.implicitWidth + 32
                                implicitHeight: 42
                                radius: 10
                                color: "white"
                                opacity: downloadTap.pressed ? 0.85 : 1
                                activeFocusOnTab: true
                                border.width: activeFocus ? 2 : 0
                                border.color: KoviTheme.accentLight
                                Accessible.role: Accessible.Button
                                Accessible.name: "Baixar"
                                Accessible.onPressAction: homeView.home.submitLink()
                                Keys.onSpacePressed: homeView.home.submitLink()
                                Keys.onReturnPressed: homeView.home.submitLink()
                                RowLayout {
                                    id: downloadLabel
                                    anchors.centerIn: parent
                                    spacing: 6
                                    KoviIcon {
                                        name: "arrow.down.circle.fill"
                                        size: 13
                                        color: KoviTheme.accent
                                    }
                                    Text {
                                        text: "Baixar"
                                        font: KoviTheme.font13Semibold
                                        color: KoviTheme.accent
                                    }
                                }
                                TapHandler { id: downloadTap; onTapped: homeView.home.submitLink() }
                            }
                        }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 6
                            Repeater {
                                model: ["Pasta inteira, sem ZIP", "Vídeo até 4K", "Só o áudio em MP3"]
                                delegate: Rectangle {
                                    required property string modelData
                                    implicitWidth: chipText.implicitWidth + 16
                                    implicitHeight: chipText.implicitHeight + 6
                                    radius: height / 2
                                    color: Qt.rgba(1, 1, 1, 0.12)
                                    Text {
                                        id: chipText
                                        anchors.centerIn: parent
                                        text: parent.modelData
                                        font: KoviTheme.font11
                                        color: Qt.rgba(1, 1, 1, 0.9)
                                    }
                                }
                            }
                        }
                    }
                }

                // Social networks
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Text {
                        text: "REDES SOCIAIS"
                        font.pixelSize: 9
                        font.weight: Font.DemiBold
                        font.letterSpacing: 1.2
                        color: KoviTheme.textTertiary
                    }
                    GridLayout {
                        Layout.fillWidth: true
                        columns: 4
                        columnSpacing: 12
                        rowSpacing: 12
                        Repeater {
                            model: [
                                { icon: "youtube", title: "YouTube", subtitle: "Vídeo, playlist ou busca por nome", platform: "YouTube", audio: false },
                                { icon: "instagram", title: "Instagram", subtitle: "Reels, posts e stories", platform: "Instagram", audio: false },
                                { icon: "music.note.tv.fill", title: "TikTok e X", subtitle: "Cole o link do vídeo", platform: "TikTok", audio: false },
                                { icon: "music.note", title: "Extrair MP3", subtitle: "Só o áudio de um vídeo", platform: "YouTube", audio: true }
                            ]
                            delegate: HomeSocialCard {
                                id: socialCardDelegate
                                required property var modelData
                                required property int index
                                objectName: "homeSocialCard-" + socialCardDelegate.index
                                Layout.fillWidth: true
                                Layout.minimumWidth: 10
                                // Equal preferred widths share the row equally.
                                Layout.preferredWidth: 10
                                Layout.fillHeight: true
                                card: socialCardDelegate.modelData
                                onActivated: homeView.home.openSocialCard(socialCardDelegate.modelData.platform, socialCardDelegate.modelData.audio)
                            }
                        }
                    }
                }

                // The Drive card
                Rectangle {
                    objectName: "homeDriveCard"
                    Layout.fillWidth: true
                    implicitHeight: Math.max(driveRow.implicitHeight, 34) + 24
                    radius: 12
                    color: Qt.rgba(KoviTheme.surface.r, KoviTheme.surface.g, KoviTheme.surface.b, 0.6)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.12)
                    RowLayout {
                        id: driveRow
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        Rectangle {
                            implicitWidth: 34
                            implicitHeight: 34
                            radius: 8
                            color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.15)
                            KoviIcon {
                                anchors.centerIn: parent
                                name: "externaldrive.fill.badge.icloud"
                                size: 15
                                color: KoviTheme.accentLight
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 3
                            RowLayout {
                                spacing: 6
                                Text {
                                    objectName: "homeDriveTitle"
                                    text: homeView.home.driveTitle
                                    font: KoviTheme.font13Semibold
                                    color: KoviTheme.textPrimary
                                }
                                BetaBadge {}
                            }
                            Text {
                                objectName: "homeDriveDescription"
                                Layout.fillWidth: true
                                text: homeView.home.driveDescription
                                font: KoviTheme.font11
                                color: KoviTheme.textTertiary
                                wrapMode: Text.WordWrap
                            }
                        }
                        Item { implicitWidth: 12 }
                        KoviSecondaryButtonStyle {
                            objectName: "homeDriveButton"
                            Layout.fillWidth: false
                            Layout.preferredWidth: 150
                            implicitHeight: 34
                            text: homeView.home.driveButtonText
                            onClicked: homeView.home.openDrive()
                        }
                    }
                }
            }
        }

        // The checklist slides in from the trailing edge and fades in; closing
        // it plays the same backwards. The column takes its width at once when
        // the checklist comes and gives it back only once it has gone, so the
        // content beside it never squeezes frame by frame.
        Item {
            id: checklistColumn
            objectName: "quickStartColumn"
            readonly property bool shown: homeView.home.quickStartVisible
            // 0: off the trailing edge and transparent; 1: in place.
            property real arrival: shown ? 1 : 0
            Behavior on arrival { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
            Layout.fillHeight: true
            Layout.preferredWidth: shown || arrival > 0 ? 261 : 0
            visible: Layout.preferredWidth > 0
            clip: true

            Rectangle {
                id: separator
                width: 1
                height: parent.height
                color: Qt.rgba(1, 1, 1, 0.06)
                opacity: checklistColumn.arrival
            }
            QuickStartPanel {
                objectName: "quickStartPanel"
                x: 1 + (1 - checklistColumn.arrival) * 260
                width: 260
                height: parent.height
                home: homeView.home
                opacity: checklistColumn.arrival
            }
        }
    }
}
