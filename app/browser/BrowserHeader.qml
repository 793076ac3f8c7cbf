pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// The browser's header: the section's title and item count, the selection bar,
// and the controls (filter menu, "Filtrar esta pasta", list/grid switch, icon
// size). One row when everything fits, else the controls go to a second row
// that scrolls sideways.
Item {
    id: header

    required property var browser
    required property var windowState

    readonly property var files: browser.files
    readonly property var selection: browser.selection
    readonly property bool showsSelectionBar: selection.count > 0
    // Room kept beside the title for the selection bar even while nothing is
    // selected: a first click that shows the bar must not fold the header into
    // two rows, which would move the list under the pointer and send the second
    // click of a double click to another row. The bar's own width still counts
    // should it ever need more.
    readonly property real selectionBarRoom: 372
    readonly property real wideWidth: titleRow.implicitWidth
                                      + Math.max(selectionBarRoom, showsSelectionBar ? selectionBar.implicitWidth : 0) + 12
                                      + 12 + 12 + controls.implicitWidth + 40
    readonly property bool narrow: width < wideWidth

    implicitHeight: (narrow ? titleRow.implicitHeight + 8 + controls.implicitHeight : Math.max(titleRow.implicitHeight, controls.implicitHeight)) + 20

    Row {
        id: topRow
        x: 20
        y: 10
        spacing: 12
        height: header.narrow ? titleRow.implicitHeight : Math.max(titleRow.implicitHeight, controls.implicitHeight)

        Row {
            id: titleRow
            objectName: "browserTitle"
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Text {
                id: titleText
                text: header.browser.fileTab
                font: KoviTheme.font18Semibold
                color: KoviTheme.textPrimary
            }
            Text {
                objectName: "itemCount"
                visible: text !== ""
                anchors.baseline: titleText.baseline
                text: header.files.itemCountText
                font.pixelSize: 11
                font.family: "DejaVu Sans"
                color: KoviTheme.textTertiary
            }
        }

        BrowserSelectionBar {
            id: selectionBar
            anchors.verticalCenter: parent.verticalCenter
            visible: header.showsSelectionBar
            browser: header.browser
        }
    }

    Flickable {
        id: controlsScroll
        x: header.narrow ? 20 : header.width - 20 - width
        y: header.narrow ? topRow.y + titleRow.implicitHeight + 8 : topRow.y + (topRow.height - height) / 2
        width: header.narrow ? header.width - 40 : controls.implicitWidth
        height: controls.implicitHeight
        contentWidth: controls.implicitWidth
        interactive: header.narrow && contentWidth > width
        clip: header.narrow
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds

        Row {
            id: controls
            objectName: "browserControls"
            spacing: 8

            BrowserFilterMenuButton {
                anchors.verticalCenter: parent.verticalCenter
                files: header.files
            }

            // "Filtrar esta pasta": every keystroke filters at once.
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: filterRow.implicitWidth + 20
                implicitHeight: filterRow.implicitHeight + 12
                radius: 6
                color: KoviTheme.surface
                border.width: 1
                border.color: KoviTheme.border
                Row {
                    id: filterRow
                    anchors.centerIn: parent
                    spacing: 6
                    KoviIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "magnifyingglass"
                        size: 11
                        color: KoviTheme.textTertiary
                    }
                    TextField {
                        id: filterField
                        objectName: "filterField"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 140
                        padding: 0
                        leftPadding: 0
                        rightPadding: 0
                        background: null
                        placeholderText: "Filtrar esta pasta"
                        placeholderTextColor: KoviTheme.textTertiary
                        color: KoviTheme.textPrimary
                        font: KoviTheme.font12
                        selectByMouse: true
                        text: header.files.fileSearch
                        onTextEdited: header.files.fileSearch = text
                        Accessible.name: "Filtrar esta pasta"
                    }
                }
            }

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Repeater {
                    model: [{ mode: "list", symbol: "list.bullet", title: "Lista" },
                            { mode: "grid", symbol: "square.grid.2x2", title: "Grade" }]
                    delegate: Rectangle {
                        id: modeButton
                        required property var modelData
                        readonly property bool current: header.windowState.viewMode === modelData.mode
                        objectName: "viewMode-" + modelData.mode
                        width: 28
                        height: 28
                        radius: 6
                        color: current ? KoviTheme.surfaceRaised : "transparent"
                        Accessible.role: Accessible.Button
                        Accessible.name: modelData.title
                        KoviIcon {
                            anchors.centerIn: parent
                            name: modeButton.modelData.symbol
                            size: 12
                            color: modeButton.current ? KoviTheme.textPrimary : KoviTheme.textTertiary
                        }
                        TapHandler { onTapped: header.windowState.viewMode = modeButton.modelData.mode }
                    }
                }
            }

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: scaleRow.implicitWidth + 16
                implicitHeight: scaleRow.implicitHeight + 10
                radius: 6
                color: KoviTheme.surface
                border.width: 1
                border.color: KoviTheme.border
                Row {
                    id: scaleRow
                    anchors.centerIn: parent
                    spacing: 5
                    KoviIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "rectangle.grid.2x2"
                        size: 10
                        color: KoviTheme.textTertiary
                    }
                    Slider {
                        id: scaleSlider
                        objectName: "iconScaleSlider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 72
                        height: 16
                        padding: 0
                        from: 0.6
                        to: 1.8
                        stepSize: 0.1
                        snapMode: Slider.SnapAlways
                        value: header.windowState.iconScale
                        onMoved: header.windowState.iconScale = value
                        Accessible.name: "Tamanho dos ícones"
                        background: Rectangle {
                            x: scaleSlider.leftPadding
                            y: scaleSlider.topPadding + scaleSlider.availableHeight / 2 - height / 2
                            width: scaleSlider.availableWidth
                            height: 3
                            radius: 1.5
                            color: KoviTheme.surfaceRaised
                            Rectangle {
                                width: scaleSlider.visualPosition * parent.width
                                height: parent.height
                                radius: 1.5
                                color: KoviTheme.accentLight
                            }
                        }
                        handle: Rectangle {
                            x: scaleSlider.leftPadding + scaleSlider.visualPosition * (scaleSlider.availableWidth - width)
                            y: scaleSlider.topPadding + scaleSlider.availableHeight / 2 - height / 2
                            width: 12
                            height: 12
                            radius: 6
                            color: KoviTheme.accentLight
                        }
                    }
                    KoviIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "rectangle.grid.1x2"
                        size: 13
                        color: KoviTheme.textTertiary
                    }
                }
            }
        }
    }
}
