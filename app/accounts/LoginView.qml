import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Templates as T
import Kovi

// The screen shown in place of Drive while no Google account is signed in: a
// showcase pane on the left and the sign-in column on the right. Everything it
// shows comes from LoginViewModel; it never navigates itself (the main window
// replaces it once an account is signed in).
Rectangle {
    id: root

    // The account manager (AuthManager.shared in the application).
    property AuthManager auth: null
    // Whether the host offers downloads by link without an account; the button and
    // its note show only then.
    property bool offersDownloadWithoutAccount: false

    signal downloadWithoutAccountRequested()

    implicitWidth: 1000
    implicitHeight: 700
    color: KoviTheme.signInBackground
    focus: true

    // The sign-in button is the window's default button.
    Keys.onReturnPressed: vm.signIn()
    Keys.onEnterPressed: vm.signIn()

    LoginViewModel {
        id: vm
        auth: root.auth
        screenWidth: root.width
        screenHeight: root.height
    }

    function tint(base: color, alpha: real): color {
        return Qt.rgba(base.r, base.g, base.b, alpha)
    }

    // A small spinning arc, for "waiting".
    component Spinner: Item {
        id: spinner
        property color color: KoviTheme.textTertiary
        implicitWidth: 14
        implicitHeight: 14
        onColorChanged: arc.requestPaint()

        Canvas {
            id: arc
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.lineWidth = 2
                ctx.lineCap = "round"
                ctx.strokeStyle = spinner.color
                ctx.beginPath()
                ctx.arc(width / 2, height / 2, width / 2 - 1.5, 0, Math.PI * 1.5)
                ctx.stroke()
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.visible
        }
    }

    component MutedText: Text {
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }

    Row {
        anchors.fill: parent

        // ---- Showcase pane ----------------------------------------------------
        Item {
            id: showcase
            objectName: "showcasePane"
            width: vm.showcaseWidth
            height: parent.height
            clip: true

            KoviGradientRect {
                anchors.fill: parent
                gradient: KoviTheme.markGradient
            }
            Rectangle {
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.5; color: "transparent" }
                    GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.35) }
                }
            }

            ColumnLayout {
                x: vm.showcasePadding
                y: vm.showcasePadding
                width: parent.width - 2 * vm.showcasePadding
                height: parent.height - 2 * vm.showcasePadding
                spacing: 0

                RowLayout {
                    spacing: 14

                    Item {
                        implicitWidth: 44
                        implicitHeight: 44
                        // A soft shadow under the mark: black at 35 %, 6 points down.
                        Repeater {
                            model: 4
                            Rectangle {
                                required property int index
                                x: -index * 2
                                y: 6 - index * 2
                                width: 44 + index * 4
                                height: 44 + index * 4
                                radius: 12 + index * 2
                                color: Qt.rgba(0, 0, 0, 0.09)
                            }
                        }
                        KoviMark { size: 44 }
                    }
                    KoviWordmark {
                        mainColor: "white"
                        subColor: Qt.rgba(1, 1, 1, 0.72)
                        implicitHeight: 38
                    }
                }

                Item {
                    Layout.fillHeight: true
                    Layout.minimumHeight: vm.showcaseSpacer
                }

                ColumnLayout {
                    spacing: 14
                    Layout.maximumWidth: 420
                    Layout.fillWidth: true

                    MutedText {
                        objectName: "headline"
                        text: "Pastas inteiras do Drive, direto no seu computador."
                        font.pixelSize: 30
                        font.weight: Font.Bold
                        color: "white"
                    }
                    MutedText {
                        text: "Sem esperar o ZIP e sem perder a estrutura de pastas."
                        font.pixelSize: 15
                        color: Qt.rgba(1, 1, 1, 0.72)
                    }
                }

                ColumnLayout {
                    spacing: 12
                    Layout.topMargin: vm.featuresTopSpacing
                    Layout.fillWidth: true

                    Repeater {
                        model: vm.features
                        RowLayout {
                            id: feature
                            required property var modelData
                            spacing: 12
                            Layout.fillWidth: true

                            Rectangle {
                                implicitWidth: 28
                                implicitHeight: 28
                                radius: 8
                                color: Qt.rgba(1, 1, 1, 0.12)
                                KoviIcon {
                                    anchors.centerIn: parent
                                    name: feature.modelData.icon
                                    size: 13
                                    font.weight: Font.DemiBold
                                    color: "white"
                                }
                            }
                            MutedText {
                                text: feature.modelData.label
                                font: KoviTheme.font13Medium
                                color: Qt.rgba(1, 1, 1, 0.9)
                            }
                        }
                    }
                }

                Item {
                    Layout.fillHeight: true
                    Layout.minimumHeight: vm.showcaseSpacer
                }

                // The sample transfer card: illustration only.
                Rectangle {
                    objectName: "sampleCard"
                    visible: vm.showsSampleCard
                    Layout.fillWidth: true
                    Layout.maximumWidth: 440
                    implicitHeight: sampleRows.implicitHeight
                    radius: 12
                    color: Qt.rgba(0x13 / 255, 0x13 / 255, 0x1A / 255, 0.82)
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.08)
                    Accessible.ignored: true

                    Column {
                        id: sampleRows
                        width: parent.width

                        Repeater {
                            model: vm.sampleRows
                            Column {
                                id: sampleRow
                                required property var modelData
                                required property int index
                                width: parent ? parent.width : 0

                                Rectangle {
                                    visible: sampleRow.index > 0
                                    width: parent.width
                                    height: 1
                                    color: Qt.rgba(1, 1, 1, 0.06)
                                }
                                RowLayout {
                                    x: 14
                                    width: parent.width - 28
                                    height: implicitHeight + 24
                                    spacing: 12

                                    Rectangle {
                                        implicitWidth: 30
                                        implicitHeight: 30
                                        radius: 8
                                        color: sampleRow.modelData.iconFill
                                        KoviIcon {
                                            anchors.centerIn: parent
                                            name: sampleRow.modelData.icon
                                            size: 14
                                            color: KoviTheme.hex(sampleRow.modelData.iconColor)
                                        }
                                    }
                                    ColumnLayout {
                                        spacing: 6
                                        Layout.fillWidth: true

                                        RowLayout {
                                            spacing: 8
                                            Layout.fillWidth: true
                                            Text {
                                                text: sampleRow.modelData.title
                                                textFormat: Text.PlainText
                                                font: KoviTheme.font12Medium
                                                color: "white"
                                                elide: Text.ElideRight
                                                maximumLineCount: 1
                                                Layout.fillWidth: true
                                            }
                                            KoviIcon {
                                                visible: sampleRow.modelData.done
                                                name: "checkmark.circle.fill"
                                                size: 11
                                                color: KoviTheme.success
                                            }
                                            Text {
                                                visible: !sampleRow.modelData.done
                                                text: sampleRow.modelData.mark
                                                textFormat: Text.PlainText
                                                font.pixelSize: 11
                                                font.weight: Font.Medium
                                                        color: KoviTheme.accentLight
                                            }
                                        }
                                        KoviProgressStyle {
                                            from: 0
                                            to: 1
                                            value: sampleRow.modelData.progress
                                            implicitHeight: 3
                                            color: KoviTheme.hex(sampleRow.modelData.progressColor)
                                            Layout.fillWidth: true
                                        }
                                        Text {
                                            text: sampleRow.modelData.detail
                                            textFormat: Text.PlainText
                                            font.pixelSize: 10
                                            font.family: "monospace"
                                            color: KoviTheme.textTertiary
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // ---- Sign-in column --------------------------------------------------
        Flickable {
            id: column
            objectName: "signInColumn"
            width: parent.width - showcase.width
            height: parent.height
            contentWidth: width
            contentHeight: columnContent.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Item {
                id: columnContent
                width: column.width
                height: Math.max(column.height, layout.implicitHeight)

                ColumnLayout {
                    id: layout
                    x: 40
                    width: parent.width - 80
                    height: parent.height
                    spacing: 0

                    Item {
                        Layout.fillHeight: true
                        Layout.minimumHeight: 24
                    }

                    ColumnLayout {
                        objectName: "signInBlock"
                        spacing: 24
                        Layout.maximumWidth: 360
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignHCenter

                        ColumnLayout {
                            spacing: 8
                            Layout.fillWidth: true

                            BetaBadge {}
                            Text {
                                text: "Entrar com o Google"
                                textFormat: Text.PlainText
                                font.pixelSize: 24
                                font.weight: Font.Bold
                                color: "white"
                            }
                            MutedText {
                                text: "Navegar pelo seu Drive está em Beta, em liberação gradual. Baixar por link e redes sociais já funciona sem entrar."
                                font: KoviTheme.font13
                                color: KoviTheme.textSecondary
                                lineHeightMode: Text.FixedHeight
                                lineHeight: 18
                            }
                        }

                        // The error box: Google's words may be in it, so plain text only.
                        Rectangle {
                            id: errorBox
                            objectName: "errorBox"
                            visible: opacity > 0
                            opacity: vm.hasError ? 1 : 0
                            Behavior on opacity { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                            Layout.fillWidth: true
                            implicitHeight: vm.hasError ? errorRow.implicitHeight + 24 : 0
                            Behavior on implicitHeight { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }
                            radius: 10
                            color: root.tint(KoviTheme.danger, 0.10)
                            border.width: 1
                            border.color: root.tint(KoviTheme.danger, 0.30)

                            RowLayout {
                                id: errorRow
                                x: 12
                                y: 12
                                width: parent.width - 24
                                spacing: 10

                                KoviIcon {
                                    name: "exclamationmark.triangle.fill"
                                    size: 13
                                    color: KoviTheme.danger
                                    Layout.alignment: Qt.AlignTop
                                }
                                MutedText {
                                    objectName: "errorText"
                                    wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                                    text: vm.loginError
                                    font: KoviTheme.font12
                                    color: "white"
                                    Layout.alignment: Qt.AlignTop
                                }
                            }
                        }

                        ColumnLayout {
                            spacing: 10
                            Layout.fillWidth: true

                            KoviPrimaryButtonStyle {
                                id: signInButton
                                objectName: "signInButton"
                                enabled: vm.canSignIn
                                implicitHeight: 46
                                Layout.fillWidth: true
                                hoverEnabled: true
                                ToolTip.visible: hovered && Window.window !== null
                                ToolTip.delay: 600
                                ToolTip.text: vm.clientNote !== "" ? "Abre Configurações → Conta" : "Abre o login do Google no navegador"
                                onClicked: vm.signIn()

                                contentItem: Item {
                                    implicitWidth: children[0].implicitWidth
                                    implicitHeight: children[0].implicitHeight
                                    Row {
                                        anchors.centerIn: parent
                                        spacing: 8

                                        Spinner {
                                            objectName: "waitingSpinner"
                                            visible: vm.isLoggingIn
                                            color: KoviTheme.textTertiary
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        Text {
                                            objectName: "signInLabel"
                                            text: vm.isLoggingIn ? "Aguardando o navegador…" : "Continuar com Google"
                                            textFormat: Text.PlainText
                                            font: KoviTheme.font13Semibold
                                            color: signInButton.labelColor
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        KoviIcon {
                                            visible: !vm.isLoggingIn
                                            name: "arrow.up.forward.app"
                                            size: 13
                                            font.weight: Font.DemiBold
                                            color: signInButton.labelColor
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                    }
                                }
                            }

                            MutedText {
                                objectName: "clientNote"
                                visible: text !== ""
                                text: vm.clientNote
                                font: KoviTheme.font11
                                color: KoviTheme.textTertiary
                            }

                            T.Button {
                                id: cancelButton
                                objectName: "cancelButton"
                                visible: vm.isLoggingIn
                                Layout.alignment: Qt.AlignHCenter
                                padding: 4
                                implicitWidth: contentItem.implicitWidth + leftPadding + rightPadding
                                implicitHeight: contentItem.implicitHeight + topPadding + bottomPadding
                                onClicked: vm.cancel()
                                contentItem: Text {
                                    text: "Cancelar"
                                    textFormat: Text.PlainText
                                    font: KoviTheme.font12Medium
                                    color: KoviTheme.textSecondary
                                    opacity: cancelButton.down ? 0.7 : 1
                                }
                            }
                        }

                        ColumnLayout {
                            objectName: "withoutAccountBlock"
                            visible: root.offersDownloadWithoutAccount
                            spacing: 6
                            Layout.fillWidth: true

                            KoviSecondaryButtonStyle {
                                objectName: "withoutAccountButton"
                                implicitHeight: 42
                                Layout.fillWidth: true
                                onClicked: root.downloadWithoutAccountRequested()

                                contentItem: Item {
                                    implicitWidth: children[0].implicitWidth
                                    implicitHeight: children[0].implicitHeight
                                    Row {
                                        anchors.centerIn: parent
                                        spacing: 8
                                        KoviIcon {
                                            name: "link.badge.plus"
                                            size: 13
                                            color: KoviTheme.textPrimary
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                        Text {
                                            text: "Baixar um link sem entrar"
                                            textFormat: Text.PlainText
                                            font: KoviTheme.font13Medium
                                            color: KoviTheme.textPrimary
                                            anchors.verticalCenter: parent.verticalCenter
                                        }
                                    }
                                }
                            }
                            MutedText {
                                objectName: "withoutAccountNote"
                                text: vm.withoutAccountNote
                                font: KoviTheme.font11
                                color: KoviTheme.textTertiary
                            }
                        }

                        // "COMO FUNCIONA"
                        Rectangle {
                            objectName: "howItWorks"
                            Layout.fillWidth: true
                            implicitHeight: steps.implicitHeight + 32
                            radius: 12
                            color: KoviTheme.surface
                            border.width: 1
                            border.color: KoviTheme.border

                            ColumnLayout {
                                id: steps
                                x: 16
                                y: 16
                                width: parent.width - 32
                                spacing: 12

                                Text {
                                    text: "COMO FUNCIONA"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 9
                                    font.weight: Font.DemiBold
                                    font.letterSpacing: 1.2
                                    color: KoviTheme.textTertiary
                                }
                                Repeater {
                                    model: vm.steps
                                    RowLayout {
                                        id: step
                                        required property string modelData
                                        required property int index
                                        spacing: 10
                                        Layout.fillWidth: true

                                        Rectangle {
                                            implicitWidth: 18
                                            implicitHeight: 18
                                            radius: 9
                                            color: Qt.rgba(0x4C / 255, 0x3C / 255, 0xC6 / 255, 0.18)
                                            Layout.alignment: Qt.AlignTop
                                            // Its centre sits 4 points above the first baseline of the step.
                                            Layout.topMargin: Math.max(0, stepText.baselineOffset - 4 - 9)
                                            Text {
                                                anchors.centerIn: parent
                                                text: step.index + 1
                                                textFormat: Text.PlainText
                                                font.pixelSize: 10
                                                font.weight: Font.Bold
                                                        color: KoviTheme.accentLight
                                            }
                                        }
                                        MutedText {
                                            id: stepText
                                            text: step.modelData
                                            font: KoviTheme.font12
                                            color: KoviTheme.textSecondary
                                            lineHeightMode: Text.FixedHeight
                                            lineHeight: 17
                                            Layout.alignment: Qt.AlignTop
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Item {
                        Layout.fillHeight: true
                        Layout.minimumHeight: 24
                    }

                    Text {
                        objectName: "termsText"
                        text: vm.termsText
                        textFormat: Text.StyledText
                        font: KoviTheme.font11
                        color: KoviTheme.textTertiary
                        linkColor: KoviTheme.accentLight
                        wrapMode: Text.WordWrap
                        horizontalAlignment: Text.AlignHCenter
                        Layout.maximumWidth: 360
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignHCenter
                        Layout.bottomMargin: 28
                        onLinkActivated: link => vm.openLink(link)

                        HoverHandler {
                            cursorShape: parent.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor
                        }
                    }
                }
            }
        }
    }
}
