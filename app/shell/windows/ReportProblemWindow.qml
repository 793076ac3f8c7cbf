import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kovi
import QtQuick.Window

// The "Reportar problema" window: at most one, centred on the screen, as tall as
// its content. The form asks for a description (required), an optional reply
// address and whether the technical report goes along, which can be looked at
// before sending; once sent, thanks take the form's place. The state and the
// rules live in ReportProblemForm; a new opening resets it.
Window {
    id: report

    readonly property var commands: ShellContext.commands
    readonly property ReportProblemForm form: reportForm

    title: "Reportar problema"
    width: 520
    height: reportForm.sent ? thanksContent.implicitHeight + 96 : formColumn.implicitHeight + 48
    minimumWidth: 520
    maximumWidth: 520
    minimumHeight: 200
    x: Screen.width > 0 ? (Screen.width - width) / 2 : 0
    y: Screen.height > 0 ? (Screen.height - height) / 2 : 0
    color: KoviTheme.background
    visible: commands.reportProblemOpen
    onClosing: commands.closeReportProblem()
    onVisibleChanged: if (visible) messageEditor.forceActiveFocus()

    ReportProblemForm {
        id: reportForm
        onFormShown: messageEditor.forceActiveFocus()
    }
    // The thanks keep the keys: Return there is "Fechar".
    readonly property bool sent: reportForm.sent
    onSentChanged: if (sent) content.forceActiveFocus()

    Connections {
        target: report.commands
        function onRaiseReportProblem() { report.raise(); report.requestActivate() }
    }

    function defaultAction(event) {
        event.accepted = true
        if (reportForm.sent)
            report.commands.closeReportProblem()
        else
            reportForm.send()
    }
    // Return in the description: the default button with Ctrl, else a new line.
    function defaultActionWithControl(event) {
        if (event.modifiers & Qt.ControlModifier)
            report.defaultAction(event)
        else
            event.accepted = false
    }
    function moveFocus(from, forward, event) {
        event.accepted = true
        const next = from.nextItemInFocusChain(forward)
        if (next !== null && next !== from)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }

    Shortcut {
        sequence: "Escape"
        onActivated: report.commands.closeReportProblem()
    }

    // An inline component does not see the window's ids: it names the theme itself.
    component FieldBox: Rectangle {
        property bool focused: false
        radius: 10
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: focused ? Qt.rgba(KoviTheme.accentLight.r, KoviTheme.accentLight.g, KoviTheme.accentLight.b, 0.6)
                              : KoviTheme.border
    }

    // Return is the default button wherever it is not a new line of the
    // description: "Enviar relato" (or "Salvar relato") on the form, "Fechar"
    // on the thanks.
    FocusScope {
        id: content
        objectName: "reportContent"
        anchors.fill: parent
        focus: true
        Keys.onReturnPressed: event => report.defaultAction(event)
        Keys.onEnterPressed: event => report.defaultAction(event)

        ColumnLayout {
            id: formColumn
            objectName: "reportForm"
            visible: !reportForm.sent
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
                    objectName: "reportSubtitle"
                    Layout.fillWidth: true
                    text: reportForm.headerText
                    font: KoviTheme.font13
                    color: KoviTheme.textSecondary
                    wrapMode: Text.WordWrap
                }
            }

            // The error of the transfer the report is about.
            Rectangle {
                objectName: "reportErrorBox"
                Layout.fillWidth: true
                visible: reportForm.showsErrorBox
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
                            text: reportForm.errorMessage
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

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                RowLayout {
                    spacing: 4
                    Text {
                        text: "O que aconteceu?"
                        font: KoviTheme.font12Medium
                        color: KoviTheme.textPrimary
                    }
                    Text {
                        text: "obrigatório"
                        font: KoviTheme.font11
                        color: KoviTheme.textTertiary
                    }
                }
                FieldBox {
                    Layout.fillWidth: true
                    implicitHeight: 120
                    focused: messageEditor.activeFocus
                    Flickable {
                        id: messageFlick
                        anchors.fill: parent
                        anchors.margins: 6
                        contentWidth: width
                        contentHeight: messageEditor.implicitHeight
                        clip: true
                        boundsBehavior: Flickable.StopAtBounds
                        TextArea.flickable: TextArea {
                            id: messageEditor
                            objectName: "messageEditor"
                            text: reportForm.message
                            onTextChanged: reportForm.message = text
                            wrapMode: TextArea.Wrap
                            textFormat: TextArea.PlainText
                            font: KoviTheme.font13
                            color: KoviTheme.textPrimary
                            selectByMouse: true
                            background: null
                            padding: 4
                            Accessible.name: "O que aconteceu?"
                            // A text area keeps Tab as a character; here it leaves
                            // for the next control (Shift+Tab for the one before),
                            // so the keyboard reaches the buttons. Return starts a
                            // new line; Ctrl+Return is the default button.
                            Keys.onTabPressed: event => report.moveFocus(messageEditor, true, event)
                            Keys.onBacktabPressed: event => report.moveFocus(messageEditor, false, event)
                            Keys.onReturnPressed: event => report.defaultActionWithControl(event)
                            Keys.onEnterPressed: event => report.defaultActionWithControl(event)
                        }
                    }
                    Text {
                        objectName: "messagePlaceholder"
                        visible: reportForm.message.length === 0
                        anchors { left: parent.left; right: parent.right; top: parent.top }
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        anchors.topMargin: 8
                        text: "Ex.: colei um link do YouTube, ficou em “Buscando…” e depois deu erro."
                        font: KoviTheme.font13
                        color: KoviTheme.textTertiary
                        wrapMode: Text.WordWrap
                        enabled: false
                    }
                }
            }

            ColumnLayout {
                objectName: "emailGroup"
                visible: reportForm.asksForEmail
                Layout.fillWidth: true
                spacing: 6
                Text {
                    text: "Seu e-mail para resposta"
                    font: KoviTheme.font12Medium
                    color: KoviTheme.textPrimary
                }
                FieldBox {
                    Layout.fillWidth: true
                    implicitHeight: 38
                    TextField {
                        id: emailField
                        objectName: "emailField"
                        anchors.fill: parent
                        leftPadding: 12
                        rightPadding: 12
                        topPadding: 0
                        bottomPadding: 0
                        verticalAlignment: TextInput.AlignVCenter
                        background: null
                        placeholderText: "opcional"
                        placeholderTextColor: KoviTheme.textTertiary
                        color: KoviTheme.textPrimary
                        font: KoviTheme.font13
                        selectByMouse: true
                        text: reportForm.email
                        onTextEdited: reportForm.email = text
                        Accessible.name: "Seu e-mail para resposta, opcional"
                    }
                }
                Text {
                    objectName: "emailWarning"
                    Layout.fillWidth: true
                    visible: reportForm.showsEmailWarning
                    text: "Esse e-mail parece incompleto. Sem um e-mail válido, não temos como responder."
                    font: KoviTheme.font11
                    color: KoviTheme.warning
                    wrapMode: Text.WordWrap
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                RowLayout {
                    objectName: "technicalToggle"
                    Layout.fillWidth: true
                    spacing: 8
                    Accessible.role: Accessible.CheckBox
                    Accessible.name: reportForm.technicalTitle
                    Accessible.checked: reportForm.includeTechnicalData
                    Accessible.onPressAction: reportForm.includeTechnicalData = !reportForm.includeTechnicalData
                    Rectangle {
                        objectName: "technicalCheck"
                        Layout.alignment: Qt.AlignTop
                        Layout.topMargin: 1
                        implicitWidth: 14
                        implicitHeight: 14
                        radius: 3
                        color: reportForm.includeTechnicalData ? KoviTheme.accent : "transparent"
                        border.width: 1
                        border.color: reportForm.includeTechnicalData ? KoviTheme.accentLight : KoviTheme.textTertiary
                        KoviIcon {
                            anchors.centerIn: parent
                            visible: reportForm.includeTechnicalData
                            name: "checkmark"
                            size: 10
                            color: "white"
                        }
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            text: reportForm.technicalTitle
                            font: KoviTheme.font13Medium
                            color: KoviTheme.textPrimary
                        }
                        Text {
                            Layout.fillWidth: true
                            text: "Versão, sistema e as últimas transferências, sem nomes de arquivo, pastas, links ou senhas."
                            font: KoviTheme.font11
                            color: KoviTheme.textTertiary
                            wrapMode: Text.WordWrap
                        }
                    }
                    TapHandler { onTapped: reportForm.includeTechnicalData = !reportForm.includeTechnicalData }
                }
                Text {
                    objectName: "previewToggle"
                    visible: reportForm.includeTechnicalData
                    Layout.leftMargin: 20
                    text: reportForm.previewToggleText
                    font: KoviTheme.font12Medium
                    color: KoviTheme.accentLight
                    Accessible.role: Accessible.Button
                    Accessible.name: text
                    Accessible.onPressAction: reportForm.showTechnicalPreview = !reportForm.showTechnicalPreview
                    TapHandler { onTapped: reportForm.showTechnicalPreview = !reportForm.showTechnicalPreview }
                }
                FieldBox {
                    objectName: "technicalPreviewBox"
                    visible: reportForm.includeTechnicalData && reportForm.showTechnicalPreview
                    Layout.fillWidth: true
                    implicitHeight: 120
                    ScrollView {
                        id: previewScroll
                        anchors.fill: parent
                        anchors.margins: 12
                        clip: true
                        ScrollBar.vertical.policy: ScrollBar.AsNeeded
                        TextEdit {
                            objectName: "technicalPreviewText"
                            width: previewScroll.availableWidth
                            readOnly: true
                            selectByMouse: true
                            text: reportForm.technicalPreview
                            textFormat: TextEdit.PlainText
                            font: KoviTheme.font11
                            color: KoviTheme.textSecondary
                            wrapMode: TextEdit.Wrap
                        }
                    }
                }
            }

            Text {
                objectName: "saveFailureMessage"
                visible: text.length > 0
                Layout.fillWidth: true
                text: reportForm.saveFailureMessage
                wrapMode: Text.WordWrap
                font: KoviTheme.font11
                color: KoviTheme.warning
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                KoviSecondaryButtonStyle {
                    objectName: "cancelButton"
                    Layout.fillWidth: true
                    implicitHeight: 38
                    text: "Cancelar"
                    onClicked: report.commands.closeReportProblem()
                }
                KoviPrimaryButtonStyle {
                    id: sendButton
                    objectName: "sendButton"
                    Layout.fillWidth: true
                    implicitHeight: 38
                    enabled: reportForm.canSend
                    text: reportForm.sendLabel
                    onClicked: reportForm.send()
                    contentItem: RowLayout {
                        spacing: 6
                        Item { Layout.fillWidth: true }
                        KoviIcon {
                            name: reportForm.sendSymbol
                            size: 12
                            color: sendButton.labelColor
                        }
                        Text {
                            text: sendButton.text
                            font: sendButton.labelFont
                            color: sendButton.labelColor
                        }
                        Item { Layout.fillWidth: true }
                    }
                }
            }
        }

        ColumnLayout {
            id: thanks
            objectName: "reportThanks"
            visible: reportForm.sent
            anchors { left: parent.left; right: parent.right; top: parent.top }
            spacing: 16

            ColumnLayout {
                id: thanksContent
                Layout.fillWidth: true
                Layout.margins: 48
                spacing: 16
                KoviIcon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "checkmark.circle.fill"
                    size: 40
                    color: KoviTheme.success
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        objectName: "thanksTitle"
                        Layout.alignment: Qt.AlignHCenter
                        text: reportForm.thanksTitle
                        font: KoviTheme.font18Semibold
                        color: KoviTheme.textPrimary
                    }
                    Text {
                        objectName: "thanksText"
                        Layout.fillWidth: true
                        text: reportForm.thanksMessage
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        font: KoviTheme.font13
                        color: KoviTheme.textSecondary
                        wrapMode: Text.WordWrap
                    }
                    // Where a report kept here lies.
                    Text {
                        objectName: "reportsFolderText"
                        visible: text.length > 0
                        Layout.fillWidth: true
                        text: reportForm.reportsFolder
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideMiddle
                        font: KoviTheme.font11
                        color: KoviTheme.textTertiary
                    }
                    Text {
                        objectName: "folderMessage"
                        visible: text.length > 0
                        Layout.fillWidth: true
                        text: reportForm.folderMessage
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        font: KoviTheme.font11
                        color: KoviTheme.warning
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    KoviSecondaryButtonStyle {
                        objectName: "openFolderButton"
                        visible: reportForm.reportsFolder.length > 0
                        Layout.fillWidth: false
                        implicitWidth: 160
                        implicitHeight: 38
                        text: "Abrir pasta"
                        onClicked: reportForm.openReportsFolder()
                    }
                    KoviPrimaryButtonStyle {
                        objectName: "closeButton"
                        Layout.fillWidth: false
                        implicitWidth: 160
                        implicitHeight: 38
                        text: "Fechar"
                        onClicked: report.commands.closeReportProblem()
                    }
                }
            }
        }
    }
}
