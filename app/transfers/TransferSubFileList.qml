import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The files of a folder transfer under its expanded row, one entry per file in
// the folder's order, built lazily. Every text and colour comes from the model.
Rectangle {
    id: list

    required property var files

    color: KoviTheme.background
    implicitHeight: Math.min(view.contentHeight + 1, 320)

    Rectangle {
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 14; rightMargin: 14 }
        height: 1
        color: KoviTheme.border
    }

    ListView {
        id: view
        objectName: "subFileListView"
        anchors.fill: parent
        anchors.topMargin: 1
        clip: true
        model: list.files
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: view.contentHeight > view.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded }

        delegate: Item {
            id: entry
            required property string fileName
            required property string iconKind
            required property string symbol
            required property string iconColor
            required property real fraction
            required property bool showsBar
            required property string barAccessibleValue
            required property string trailingText
            required property string trailingStyle
            required property string trailingColor
            required property string sizeLine
            required property string errorLine
            required property bool nameDimmed
            required property bool isLast
            required property string kindColor

            width: ListView.view.width
            implicitHeight: column.implicitHeight + 14 + (isLast ? 0 : 1)

            ColumnLayout {
                id: column
                anchors { left: parent.left; right: parent.right; top: parent.top }
                anchors.leftMargin: 30
                anchors.rightMargin: 14
                anchors.topMargin: 7
                spacing: 4

                RowLayout {
                    spacing: 10
                    Layout.fillWidth: true
                    Item {
                        implicitWidth: 16
                        implicitHeight: 16
                        Canvas {
                            id: ring
                            visible: entry.iconKind === "ring"
                            anchors.centerIn: parent
                            width: 14
                            height: 14
                            property real fraction: entry.fraction
                            onFractionChanged: requestPaint()
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                ctx.lineWidth = 2
                                ctx.strokeStyle = Qt.rgba(Qt.color(entry.kindColor).r, Qt.color(entry.kindColor).g, Qt.color(entry.kindColor).b, 0.2)
                                ctx.beginPath()
                                ctx.arc(7, 7, 6, 0, 2 * Math.PI)
                                ctx.stroke()
                                ctx.strokeStyle = entry.kindColor
                                ctx.lineCap = "round"
                                ctx.beginPath()
                                ctx.arc(7, 7, 6, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fraction)
                                ctx.stroke()
                            }
                        }
                        KoviSpinner {
                            visible: entry.iconKind === "spinner"
                            running: visible
                            anchors.centerIn: parent
                            size: 11
                            color: entry.kindColor
                        }
                        TransferGlyph {
                            visible: entry.iconKind === "symbol"
                            anchors.centerIn: parent
                            name: entry.symbol
                            size: entry.symbol === "clock" ? 10 : 12
                            color: entry.iconColor
                        }
                    }
                    Text {
                        Layout.fillWidth: true
                        text: entry.fileName
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font: KoviTheme.font11
                        color: entry.nameDimmed ? KoviTheme.textSecondary : KoviTheme.textPrimary
                    }
                    Text {
                        visible: entry.trailingStyle !== "none"
                        text: entry.trailingText
                        font.pixelSize: 10
                        font.weight: entry.trailingStyle === "label" ? Font.DemiBold : Font.Normal
                        font.family: entry.trailingStyle === "monospaced" ? "DejaVu Sans Mono" : KoviTheme.font11.family
                        color: entry.trailingColor
                        opacity: entry.trailingStyle === "running" ? 0.7 : 1
                    }
                }
                KoviProgressStyle {
                    visible: entry.showsBar
                    Layout.leftMargin: 26
                    Layout.fillWidth: true
                    implicitHeight: 2
                    value: entry.fraction
                    color: entry.kindColor
                    Accessible.name: "Progresso de " + entry.fileName
                    Accessible.description: entry.barAccessibleValue
                }
                Text {
                    visible: entry.sizeLine !== ""
                    Layout.leftMargin: 26
                    text: entry.sizeLine
                    font.pixelSize: 9
                    color: KoviTheme.textTertiary
                }
                Text {
                    visible: entry.errorLine !== ""
                    Layout.leftMargin: 26
                    Layout.fillWidth: true
                    text: entry.errorLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 9
                    color: KoviTheme.danger
                }
            }
            Rectangle {
                visible: !entry.isLast
                anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 44 }
                height: 1
                color: KoviTheme.border
            }
        }
    }
}
