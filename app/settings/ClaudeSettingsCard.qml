import QtQuick
import QtQuick.Layouts
import Kovi

// "Usar o Kovi pelo Claude" at the foot of "Geral": which Claude clients are on
// this computer and whether kovi-mcp is registered in them, connect and
// disconnect, the switch that lets Claude control the application, and one
// notice with its own buttons. The state and its rules live in ClaudeCardModel;
// this view only draws them. The settings window scrolls to it by its name.
ColumnLayout {
    id: card

    // True once the settings window was asked to bring the card into view: the
    // connect button then answers the Return key.
    property bool focusConnect: false
    property var previewStatuses: undefined
    readonly property ClaudeCardModel model: cardModel

    objectName: "claude-settings-card"
    spacing: 0

    ClaudeCardModel {
        id: cardModel
        focusConnect: card.focusConnect
        previewStatuses: card.previewStatuses
    }
    Component.onCompleted: cardModel.refreshStatuses()

    function toneColor(tone) {
        switch (tone) {
        case "error": return KoviTheme.danger
        case "warning": return KoviTheme.warning
        case "success": return KoviTheme.success
        default: return KoviTheme.accentSoft
        }
    }
    function toneSymbol(tone) {
        switch (tone) {
        case "error": return "exclamationmark.circle.fill"
        case "warning": return "exclamationmark.triangle.fill"
        case "success": return "checkmark.circle.fill"
        default: return "info.circle.fill"
        }
    }
    function badgeColor(tone) {
        return tone === "success" ? KoviTheme.success : tone === "warning" ? KoviTheme.warning : KoviTheme.textTertiary
    }

    Text {
        Layout.leftMargin: 2
        Layout.rightMargin: 2
        Layout.bottomMargin: 6
        text: "CLAUDE"
        font.pixelSize: KoviTheme.font9Semibold.pixelSize
        font.weight: KoviTheme.font9Semibold.weight
        font.letterSpacing: 1
        color: KoviTheme.textTertiary
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: body.implicitHeight
        radius: 10
        color: KoviTheme.surface
        border.width: 1
        border.color: KoviTheme.border
        clip: true

        ColumnLayout {
            id: body
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0

            // Header: icon, title and subtitle, then connect or disconnect.
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                Layout.topMargin: 12
                Layout.bottomMargin: 12
                spacing: 12

                Rectangle {
                    Layout.alignment: Qt.AlignVCenter
                    implicitWidth: 32
                    implicitHeight: 32
                    radius: 8
                    color: Qt.rgba(KoviTheme.accentSoft.r, KoviTheme.accentSoft.g, KoviTheme.accentSoft.b, 0.14)
                    KoviIcon {
                        anchors.centerIn: parent
                        name: "text.bubble"
                        size: 17
                        color: KoviTheme.accentSoft
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignVCenter
                    spacing: 3
                    Text {
                        Layout.fillWidth: true
                        text: "Usar o Kovi pelo Claude"
                        font: KoviTheme.font13Medium
                        color: KoviTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        objectName: "claudeSubtitle"
                        Layout.fillWidth: true
                        text: cardModel.subtitle
                        font: KoviTheme.font11
                        color: KoviTheme.textTertiary
                        wrapMode: Text.WordWrap
                    }
                }
                SmallSecondaryButton {
                    objectName: "claudeDisconnectButton"
                    Layout.alignment: Qt.AlignVCenter
                    visible: cardModel.isConnected && !cardModel.isConnecting
                    text: "Desconectar"
                    onClicked: cardModel.confirmDisconnect = true
                }
                KoviPrimaryButtonStyle {
                    id: connectButton
                    objectName: "claudeConnectButton"
                    Layout.fillWidth: false
                    Layout.alignment: Qt.AlignVCenter
                    visible: !(cardModel.isConnected && !cardModel.isConnecting)
                    implicitHeight: 26
                    implicitWidth: implicitContentWidth + leftPadding + rightPadding
                    leftPadding: 10
                    rightPadding: 10
                    enabled: cardModel.connectEnabled
                    text: cardModel.isConnecting ? "Conectando…" : "Conectar ao Claude"
                    labelFont: KoviTheme.font12Semibold
                    contentItem: Row {
                        objectName: "claudeConnectLabel"
                        spacing: 6
                        // The mini progress indicator: a turning arrow in the label's colour.
                        KoviIcon {
                            objectName: "claudeConnectSpinner"
                            visible: cardModel.isConnecting
                            anchors.verticalCenter: parent.verticalCenter
                            width: 11
                            height: 11
                            name: "arrow.clockwise"
                            size: 11
                            color: connectButton.labelColor
                            RotationAnimator on rotation {
                                running: cardModel.isConnecting
                                from: 0
                                to: 360
                                duration: 900
                                loops: Animation.Infinite
                            }
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: connectButton.text
                            font: connectButton.labelFont
                            color: connectButton.labelColor
                        }
                    }
                    onClicked: cardModel.connectClaude()
                    Keys.onReturnPressed: cardModel.connectClaude()
                    Keys.onEnterPressed: cardModel.connectClaude()
                    // The window's default button while the card was asked for.
                    focus: card.focusConnect
                }
            }

            Repeater {
                model: [
                    { name: "Claude Desktop", key: "desktop", word: cardModel.desktopBadge,
                      tint: card.badgeColor(cardModel.desktopBadgeTone) },
                    { name: "Claude Code", key: "code", word: cardModel.codeBadge,
                      tint: card.badgeColor(cardModel.codeBadgeTone) }
                ]
                delegate: RowLayout {
                    id: clientRow
                    required property var modelData
                    readonly property string word: clientRow.modelData.word
                    readonly property color tint: clientRow.modelData.tint
                    objectName: "claudeRow-" + clientRow.modelData.key
                    Layout.fillWidth: true
                    Layout.leftMargin: 54
                    Layout.rightMargin: 14
                    Layout.topMargin: 9
                    Layout.bottomMargin: 9
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: clientRow.modelData.name
                        textFormat: Text.PlainText
                        font: KoviTheme.font13
                        color: KoviTheme.textPrimary
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        objectName: "badge"
                        property string word: clientRow.word
                        implicitWidth: badgeRow.implicitWidth + 16
                        implicitHeight: 20
                        radius: 10
                        color: Qt.rgba(clientRow.tint.r, clientRow.tint.g, clientRow.tint.b, 0.1)
                        Row {
                            id: badgeRow
                            anchors.centerIn: parent
                            spacing: 5
                            Rectangle {
                                anchors.verticalCenter: parent.verticalCenter
                                width: 6
                                height: 6
                                radius: 3
                                color: clientRow.tint
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: clientRow.word
                                font: KoviTheme.font11Medium
                                color: clientRow.tint
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.leftMargin: 14
                Layout.rightMargin: 14
                implicitHeight: 1
                color: KoviTheme.border
            }

            SettingsSwitchRow {
                objectName: "claudeControlRow"
                enabled: cardModel.controlAvailable
                title: "Permitir que o Claude controle o Kovi Radurevava"
                subtitle: cardModel.controlSubtitle
                checked: cardModel.controlShownOn
                onToggledByUser: on => cardModel.setControl(on)
            }

            // The notice, with its own buttons.
            Item {
                Layout.fillWidth: true
                implicitHeight: cardModel.hasNotice ? noticeBox.implicitHeight + 12 : 0
                // A notice fades in, and goes at once: fading out, the box would
                // stand empty (its texts gone with the notice) over the rows below.
                visible: cardModel.hasNotice
                opacity: cardModel.hasNotice ? 1 : 0
                Behavior on opacity { enabled: cardModel.hasNotice; NumberAnimation { duration: 150 } }

                Rectangle {
                    id: noticeBox
                    objectName: "claudeNotice"
                    readonly property color tint: card.toneColor(cardModel.noticeTone)
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    implicitHeight: noticeRow.implicitHeight + 20
                    radius: 8
                    color: Qt.rgba(tint.r, tint.g, tint.b, 0.08)
                    border.width: 1
                    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.22)

                    RowLayout {
                        id: noticeRow
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: 12
                        anchors.rightMargin: 12
                        anchors.topMargin: 10
                        spacing: 8
                        KoviIcon {
                            Layout.alignment: Qt.AlignTop
                            name: card.toneSymbol(cardModel.noticeTone)
                            size: 14
                            color: noticeBox.tint
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 4
                            Text {
                                objectName: "claudeNoticeText"
                                Layout.fillWidth: true
                                textFormat: Text.StyledText
                                wrapMode: Text.WordWrap
                                font: KoviTheme.font12
                                color: noticeBox.tint
                                text: "<font color=\"" + KoviTheme.textPrimary + "\"><b>"
                                      + escaped(cardModel.noticeTitle) + "</b></font> " + escaped(cardModel.noticeText)
                                function escaped(value) {
                                    return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                                }
                            }
                            Flow {
                                Layout.fillWidth: true
                                visible: cardModel.noticeActions.length > 0
                                spacing: 12
                                Repeater {
                                    model: cardModel.noticeActions
                                    delegate: Text {
                                        id: actionLink
                                        required property var modelData
                                        objectName: "claudeAction-" + actionLink.modelData.action
                                        text: actionLink.modelData.label
                                        font: KoviTheme.font12Medium
                                        color: KoviTheme.accentSoft
                                        Accessible.role: Accessible.Button
                                        Accessible.name: text
                                        signal activated(string action)
                                        Accessible.onPressAction: actionLink.activated(actionLink.modelData.action)
                                        MouseArea {
                                            anchors.fill: parent
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: actionLink.activated(actionLink.modelData.action)
                                        }
                                    }
                                    onItemAdded: (index, item) => item.activated.connect(cardModel.perform)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    SettingsConfirmation {
        id: disconnectConfirmation
        objectName: "claudeDisconnectConfirmation"
        title: "Desconectar o Claude?"
        message: "O Claude deixa de usar o Kovi Radurevava neste computador. Você pode conectar de novo quando quiser."
        destructiveText: "Desconectar"
        cancelText: "Cancelar"
        onConfirmed: cardModel.disconnectClaude()
        onDismissed: cardModel.confirmDisconnect = false
    }
    Connections {
        target: cardModel
        function onConfirmDisconnectChanged() {
            if (cardModel.confirmDisconnect)
                disconnectConfirmation.open()
            else
                disconnectConfirmation.close()
        }
    }
}
