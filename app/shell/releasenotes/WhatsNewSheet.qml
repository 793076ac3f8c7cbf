pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The release notes of this version: header, title block, the features in two
// columns, sample requests to Claude, the privacy line and the buttons. It shows
// what `news` (the notes' centre) presents and only reports the user's choice:
// `closeRequested` ("Agora não", "Entendi", Escape) or `connectRequested`
// ("Conectar ao Claude"); it never changes the notes itself.
Rectangle {
    id: sheet

    // The notes' centre (WhatsNewCenter): version, title, subtitle, features,
    // examples, privacy.
    required property var news
    // Claude already holds this copy's entry: only "Entendi" is offered.
    property bool alreadyConnected: false
    // The tallest the sheet may be (the window's height less a margin): in a
    // low window its content scrolls rather than being cut.
    property real maxHeight: 100000

    signal closeRequested()
    signal connectRequested()

    implicitWidth: 520
    implicitHeight: Math.min(content.implicitHeight + footer.implicitHeight + 16 + 48, maxHeight)
    color: KoviTheme.surface
    radius: 12
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)
    focus: true

    Keys.onEscapePressed: event => {
        if (!sheet.alreadyConnected) {
            event.accepted = true
            sheet.closeRequested()
        }
    }
    // Return is the default button: "Entendi" or "Conectar ao Claude".
    function confirm() {
        if (sheet.alreadyConnected)
            sheet.closeRequested()
        else
            sheet.connectRequested()
    }
    Keys.onReturnPressed: event => {
        event.accepted = true
        sheet.confirm()
    }
    Keys.onEnterPressed: event => {
        event.accepted = true
        sheet.confirm()
    }

    // The buttons stay below the scrolled part, so that in a low window they
    // are on screen without scrolling.
    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            implicitHeight: scroll.contentHeight

            Flickable {
                id: scroll
                objectName: "whatsNewScroll"
                anchors.fill: parent
                contentWidth: width
                contentHeight: content.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                interactive: contentHeight > height
                // In the sheet's margin beside the notes, never over them.
                ScrollBar.vertical: ScrollBar {
                    parent: scroll.parent
                    anchors { left: scroll.right; leftMargin: 6; top: scroll.top; bottom: scroll.bottom }
                    policy: scroll.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                ColumnLayout {
                    id: content
                    width: parent.width
                    spacing: 16

                    RowLayout {
                        spacing: 10
                        KoviMark { size: 44 }
                        Text {
                            text: "+"
                            font: KoviTheme.font13
                            color: KoviTheme.textTertiary
                        }
                        Rectangle {
                            implicitWidth: 44
                            implicitHeight: 44
                            radius: 10
                            color: KoviTheme.surfaceRaised
                            KoviIcon {
                                anchors.centerIn: parent
                                name: "text.bubble"
                                size: 22
                                color: KoviTheme.accentLight
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            objectName: "whatsNewVersion"
                            text: "NOVIDADE · VERSÃO " + sheet.news.version
                            font.family: KoviTheme.font9Semibold.family
                            font.pixelSize: KoviTheme.font9Semibold.pixelSize
                            font.weight: KoviTheme.font9Semibold.weight
                            font.letterSpacing: 1.2
                            color: KoviTheme.accentLight
                        }
                        Text {
                            objectName: "whatsNewTitle"
                            Layout.fillWidth: true
                            text: sheet.news.title
                            font.family: KoviTheme.font13.family
                            font.pixelSize: 22
                            font.weight: Font.DemiBold
                            color: KoviTheme.textPrimary
                            wrapMode: Text.Wrap
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            Layout.fillWidth: true
                            text: sheet.news.subtitle
                            font: KoviTheme.font13
                            color: KoviTheme.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }

                    GridLayout {
                        objectName: "whatsNewFeatures"
                        Layout.fillWidth: true
                        columns: 2
                        columnSpacing: 10
                        rowSpacing: 10
                        Repeater {
                            model: sheet.news.features
                            delegate: Rectangle {
                                id: card
                                required property var modelData
                                Layout.fillWidth: true
                                Layout.preferredWidth: 10
                                Layout.minimumWidth: 10
                                Layout.fillHeight: true
                                implicitHeight: Math.max(84, cardRow.implicitHeight + 24)
                                radius: 10
                                color: KoviTheme.surfaceRaised
                                border.width: 1
                                border.color: KoviTheme.border
                                RowLayout {
                                    id: cardRow
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.top: parent.top
                                    anchors.margins: 12
                                    spacing: 10
                                    Rectangle {
                                        Layout.alignment: Qt.AlignTop
                                        implicitWidth: 28
                                        implicitHeight: 28
                                        radius: 8
                                        color: Qt.rgba(KoviTheme.accentLight.r, KoviTheme.accentLight.g, KoviTheme.accentLight.b, 0.14)
                                        KoviIcon {
                                            anchors.centerIn: parent
                                            name: card.modelData.icon
                                            size: 15
                                            color: KoviTheme.accentLight
                                        }
                                    }
                                    ColumnLayout {
                                        Layout.fillWidth: true
                                        Layout.alignment: Qt.AlignTop
                                        spacing: 3
                                        Text {
                                            Layout.fillWidth: true
                                            text: card.modelData.title
                                            font: KoviTheme.font13Semibold
                                            color: KoviTheme.textPrimary
                                            wrapMode: Text.Wrap
                                        }
                                        Text {
                                            Layout.fillWidth: true
                                            text: card.modelData.text
                                            font: KoviTheme.font11
                                            color: KoviTheme.textTertiary
                                            wrapMode: Text.Wrap
                                        }
                                    }
                                }
                            }
                        }
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 6
                        Text {
                            text: "EXPERIMENTE PEDIR"
                            font.family: KoviTheme.font9Semibold.family
                            font.pixelSize: KoviTheme.font9Semibold.pixelSize
                            font.weight: KoviTheme.font9Semibold.weight
                            font.letterSpacing: 1.2
                            color: KoviTheme.textTertiary
                        }
                        Repeater {
                            model: sheet.news.examples
                            delegate: Rectangle {
                                id: example
                                required property string modelData
                                required property int index
                                objectName: "whatsNewExample" + index
                                Layout.fillWidth: true
                                implicitHeight: exampleRow.implicitHeight + 14
                                radius: 8
                                color: Qt.rgba(1, 1, 1, 0.03)
                                border.width: 1
                                border.color: KoviTheme.border
                                RowLayout {
                                    id: exampleRow
                                    anchors.fill: parent
                                    anchors.leftMargin: 10
                                    anchors.rightMargin: 10
                                    spacing: 8
                                    KoviIcon {
                                        name: "text.bubble"
                                        size: 13
                                        color: KoviTheme.textTertiary
                                    }
                                    Text {
                                        Layout.fillWidth: true
                                        text: example.modelData
                                        textFormat: Text.PlainText
                                        font: KoviTheme.font12
                                        color: KoviTheme.textSecondary
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }

                    // A plain row takes the width of its two parts, so that the
                    // line itself, not an invisible full-width box, is centred.
                    Row {
                        objectName: "whatsNewPrivacy"
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 6
                        KoviIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "lock"
                            size: 13
                            color: KoviTheme.success
                        }
                        Text {
                            objectName: "whatsNewPrivacyText"
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheet.news.privacy
                            font: KoviTheme.font12
                            color: KoviTheme.textSecondary
                        }
                    }
                }
            }

            // In a low window the notes scroll: what is below fades under this
            // sign until the end is reached.
            Rectangle {
                objectName: "whatsNewMoreBelow"
                visible: scroll.interactive && scroll.contentY + scroll.height < scroll.contentHeight - 1
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
                height: 36
                gradient: Gradient {
                    GradientStop { position: 0; color: Qt.rgba(KoviTheme.surface.r, KoviTheme.surface.g, KoviTheme.surface.b, 0) }
                    GradientStop { position: 1; color: KoviTheme.surface }
                }
                KoviIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    name: "chevron.down"
                    size: 13
                    color: KoviTheme.textTertiary
                }
            }
        }

        RowLayout {
            id: footer
            Layout.fillWidth: true
            spacing: 10
            // Wraps rather than pushing the buttons out of the sheet.
            Text {
                objectName: "whatsNewHint"
                Layout.fillWidth: true
                text: "Depois: Configurações > Geral > Claude"
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
                wrapMode: Text.WordWrap
            }
            KoviPrimaryButtonStyle {
                objectName: "whatsNewUnderstood"
                visible: sheet.alreadyConnected
                text: "Entendi"
                Layout.fillWidth: false
                implicitWidth: 120
                implicitHeight: 32
                Accessible.name: text
                onClicked: sheet.closeRequested()
            }
            SmallSecondaryButton {
                objectName: "whatsNewLater"
                visible: !sheet.alreadyConnected
                text: "Agora não"
                onClicked: sheet.closeRequested()
            }
            KoviPrimaryButtonStyle {
                objectName: "whatsNewConnect"
                visible: !sheet.alreadyConnected
                text: "Conectar ao Claude"
                Layout.fillWidth: false
                implicitWidth: implicitContentWidth + 24
                implicitHeight: 32
                Accessible.name: text
                onClicked: sheet.connectRequested()
            }
        }
    }
}
