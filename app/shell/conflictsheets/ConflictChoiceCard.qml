import QtQuick

// One of the three answers of the conflict sheet: symbol, title and a short
// line on what it does. All three look alike; none is the default.
Rectangle {
    id: card

    property string icon
    property string title
    property string subtitle

    signal chosen()

    implicitHeight: Math.max(82, content.implicitHeight + 24)
    radius: 10
    color: hover.hovered || activeFocus ? Qt.lighter(KoviTheme.surfaceRaised, 1.25) : KoviTheme.surfaceRaised
    border.width: 1
    border.color: activeFocus ? KoviTheme.accentLight : KoviTheme.border
    activeFocusOnTab: true

    Accessible.role: Accessible.Button
    Accessible.name: title + ": " + subtitle
    Accessible.onPressAction: card.chosen()
    Keys.onSpacePressed: card.chosen()

    Column {
        id: content
        anchors.centerIn: parent
        width: parent.width - 16
        spacing: 6

        KoviIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: card.icon
            size: 16
            color: KoviTheme.textPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.title
            font: KoviTheme.font11Medium
            color: KoviTheme.textPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: card.subtitle
            font: KoviTheme.font10
            color: KoviTheme.textTertiary
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    HoverHandler { id: hover }
    TapHandler { onTapped: card.chosen() }
}
