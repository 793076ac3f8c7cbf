import QtQuick
import QtQuick.Layouts
import Kovi

// A card of the home screen's social networks: the platform's mark, its name and
// what it takes; the whole card opens the social section for it.
Rectangle {
    id: socialCard

    // { icon, title, subtitle }; the icons "youtube" and "instagram" are the
    // drawn marks, any other a symbol.
    required property var card

    signal activated()

    implicitHeight: Math.max(112, column.implicitHeight + 24)
    radius: 12
    color: hover.hovered ? KoviTheme.surfaceRaised : KoviTheme.surface
    border.width: 1
    border.color: activeFocus ? KoviTheme.accentLight : Qt.rgba(1, 1, 1, 0.06)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: card.title + ": " + card.subtitle
    Accessible.onPressAction: socialCard.activated()
    Keys.onSpacePressed: socialCard.activated()
    Keys.onReturnPressed: socialCard.activated()

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 6

        Rectangle {
            implicitWidth: 30
            implicitHeight: 30
            radius: 8
            color: KoviTheme.surfaceRaised
            YouTubeSidebarIcon {
                anchors.centerIn: parent
                visible: socialCard.card.icon === "youtube"
            }
            InstagramSidebarIcon {
                anchors.centerIn: parent
                visible: socialCard.card.icon === "instagram"
            }
            KoviIcon {
                anchors.centerIn: parent
                visible: socialCard.card.icon !== "youtube" && socialCard.card.icon !== "instagram"
                name: visible ? socialCard.card.icon : "music.note"
                size: 14
                font.weight: Font.DemiBold
                color: socialCard.card.icon === "music.note" ? KoviTheme.accentLight : "white"
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 2
            text: socialCard.card.title
            font: KoviTheme.font13Semibold
            color: KoviTheme.textPrimary
            elide: Text.ElideRight
        }
        Text {
            Layout.fillWidth: true
            text: socialCard.card.subtitle
            font: KoviTheme.font11
            color: KoviTheme.textTertiary
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: socialCard.activated() }
}
