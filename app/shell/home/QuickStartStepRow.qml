import QtQuick
import QtQuick.Layouts
import Kovi

// One row of the checklist: its number in a violet circle, the title and what to
// do, on a raised tile; once done, a green tick, the title struck through in grey,
// no description, no tile, and clicks do nothing.
Rectangle {
    id: row

    // { step, number, title, description, done }
    required property var step
    readonly property bool done: step.done

    signal activated()

    objectName: "quickStartStep-" + step.step
    implicitHeight: content.implicitHeight + 16
    radius: 10
    color: done ? "transparent" : (hover.hovered ? Qt.lighter(KoviTheme.surfaceRaised, 1.25) : KoviTheme.surfaceRaised)
    border.width: activeFocus ? 1 : 0
    border.color: KoviTheme.accentLight
    activeFocusOnTab: !done
    Accessible.role: Accessible.Button
    Accessible.name: step.title + (done ? ", concluído" : "")
    Accessible.onPressAction: if (!row.done) row.activated()
    Keys.onSpacePressed: if (!row.done) row.activated()
    Keys.onReturnPressed: if (!row.done) row.activated()

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8

        Rectangle {
            Layout.alignment: Qt.AlignTop
            implicitWidth: 20
            implicitHeight: 20
            radius: 10
            color: row.done ? Qt.rgba(KoviTheme.success.r, KoviTheme.success.g, KoviTheme.success.b, 0.18)
                            : Qt.rgba(KoviTheme.accent.r, KoviTheme.accent.g, KoviTheme.accent.b, 0.20)
            KoviIcon {
                anchors.centerIn: parent
                visible: row.done
                name: "checkmark"
                size: 9
                font.weight: Font.Bold
                color: KoviTheme.success
            }
            Text {
                anchors.centerIn: parent
                visible: !row.done
                text: row.step.number
                font.pixelSize: 10
                font.weight: Font.Bold
                color: KoviTheme.accentLight
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignTop
            spacing: 2
            Text {
                objectName: "quickStartStepTitle"
                Layout.fillWidth: true
                text: row.step.title
                font.pixelSize: 12
                font.weight: Font.Medium
                font.strikeout: row.done
                color: row.done ? KoviTheme.textTertiary : KoviTheme.textPrimary
                wrapMode: Text.WordWrap
            }
            Text {
                visible: !row.done
                Layout.fillWidth: true
                text: row.step.description
                font: KoviTheme.font11
                color: KoviTheme.textTertiary
                wrapMode: Text.WordWrap
            }
        }
    }

    HoverHandler { id: hover; enabled: !row.done }
    TapHandler { enabled: !row.done; onTapped: row.activated() }
}
