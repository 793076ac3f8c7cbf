import QtQuick
import QtQuick.Layouts

// The one-time card that invites the user to install the browser extension,
// laid over the whole window. The window decides when it shows and ends it on
// either button: "Agora não" (finished) or "Instalar extensão" (installRequested,
// also the Return key). A click on the backdrop does nothing.
Item {
    id: invite

    signal installRequested()
    signal finished()

    anchors.fill: parent
    focus: visible
    Keys.onReturnPressed: invite.installRequested()
    Keys.onEnterPressed: invite.installRequested()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(KoviTheme.background.r, KoviTheme.background.g, KoviTheme.background.b, 0.85)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: (wheel) => wheel.accepted = true
        }
    }

    // The card's shadow: black at 40 %, blurred over 40 points, 16 points down.
    Canvas {
        id: cardShadow
        objectName: "chromeInviteShadow"
        readonly property real reach: 72
        x: card.x - reach
        y: card.y - reach
        width: card.width + 2 * reach
        height: card.height + 2 * reach
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.shadowColor = Qt.rgba(0, 0, 0, 0.4)
            ctx.shadowBlur = 40
            ctx.shadowOffsetX = 0
            ctx.shadowOffsetY = 16
            ctx.fillStyle = KoviTheme.surface
            ctx.beginPath()
            KoviPaths.addContinuousRoundedRect(ctx, reach, reach, card.width, card.height, card.radius)
            ctx.fill()
        }
    }

    Rectangle {
        id: card
        objectName: "chromeInviteCard"
        anchors.centerIn: parent
        width: 480
        height: content.implicitHeight
        radius: 16
        color: KoviTheme.surface
        border.width: 1
        border.color: KoviTheme.border

        ColumnLayout {
            id: content
            width: parent.width
            spacing: 0

            Rectangle {
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 40
                Layout.bottomMargin: 24
                implicitWidth: 96
                implicitHeight: 96
                radius: 48
                color: Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.14)
                KoviGradientIcon {
                    objectName: "chromeInviteIcon"
                    anchors.centerIn: parent
                    name: "puzzlepiece.extension.fill"
                    size: 40
                    gradient: KoviTheme.accentGradient
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 10
                text: "Novo: Kovi no Chrome"
                font.pixelSize: 22
                font.bold: true
                color: KoviTheme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(380, card.width - 64)
                Layout.bottomMargin: 28
                text: "Instale a extensão oficial e mande vídeos e links do Drive, Dropbox ou OneDrive para o app com um clique, sem copiar e colar."
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                lineHeightMode: Text.FixedHeight
                lineHeight: 20
                font: KoviTheme.font13
                color: KoviTheme.textSecondary
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 36
                spacing: 12
                KoviButtonBase {
                    objectName: "chromeInviteLater"
                    Layout.fillWidth: false
                    implicitWidth: 110
                    implicitHeight: 40
                    text: "Agora não"
                    labelFont: KoviTheme.font12
                    labelColor: KoviTheme.textTertiary
                    fillColor: "transparent"
                    borderColor: "transparent"
                    Accessible.name: text
                    onClicked: invite.finished()
                }
                KoviPrimaryButtonStyle {
                    objectName: "chromeInviteInstall"
                    Layout.fillWidth: false
                    implicitWidth: 180
                    implicitHeight: 40
                    text: "Instalar extensão"
                    Accessible.name: text
                    onClicked: invite.installRequested()
                }
            }
        }
    }
}
