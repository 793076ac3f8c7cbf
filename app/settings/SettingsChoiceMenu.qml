pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Kovi

// A pop-up menu of fixed choices, each a text with its symbol, that shows the
// stored value's item. A stored value that is none of the choices marks no item.
ComboBox {
    id: menu

    // [{"value", "text", "symbol"}]
    property var choices: []
    property string storedValue
    signal chosen(string value)

    readonly property int storedIndex: {
        for (let i = 0; i < choices.length; ++i) {
            if (choices[i].value === storedValue)
                return i
        }
        return -1
    }

    implicitHeight: 30
    leftPadding: 10
    rightPadding: 26
    model: choices
    textRole: "text"
    valueRole: "value"
    currentIndex: storedIndex
    displayText: storedIndex >= 0 ? choices[storedIndex].text : ""
    onActivated: index => {
        menu.chosen(menu.choices[index].value)
        // The stored value leads: choosing sets currentIndex itself.
        currentIndex = Qt.binding(() => menu.storedIndex)
    }
    Accessible.name: "Comportamento padrão"

    background: Rectangle {
        radius: 6
        color: KoviTheme.surfaceRaised
        border.width: 1
        border.color: KoviTheme.border
    }
    contentItem: Row {
        spacing: 6
        KoviIcon {
            anchors.verticalCenter: parent.verticalCenter
            visible: menu.storedIndex >= 0
            name: menu.storedIndex >= 0 ? menu.choices[menu.storedIndex].symbol : ""
            size: 13
            color: KoviTheme.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: menu.displayText
            font: KoviTheme.font12
            color: KoviTheme.textPrimary
            elide: Text.ElideRight
        }
    }
    indicator: KoviIcon {
        x: menu.width - width - 8
        anchors.verticalCenter: menu.verticalCenter
        name: "chevron.right"
        rotation: 90
        size: 10
        color: KoviTheme.textTertiary
    }
    delegate: ItemDelegate {
        id: choice
        required property var modelData
        required property int index
        objectName: "choice_" + choice.modelData.value
        width: menu.width
        highlighted: menu.highlightedIndex === choice.index
        contentItem: Row {
            spacing: 6
            KoviIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: choice.modelData.symbol
                size: 13
                color: KoviTheme.textSecondary
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: choice.modelData.text
                font: KoviTheme.font12
                color: KoviTheme.textPrimary
            }
        }
        background: Rectangle {
            color: choice.highlighted ? KoviTheme.surfaceRaised : KoviTheme.surface
        }
    }
    popup.background: Rectangle {
        radius: 6
        color: KoviTheme.surface
        border.width: 1
        border.color: KoviTheme.border
    }
}
