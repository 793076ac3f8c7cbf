import QtQuick
import QtQuick.Layouts

// One side of the conflict sheet's comparison: a title and its detail rows
// ({label, value}), label and value side by side.
ColumnLayout {
    id: column

    property string title
    property var details: []

    spacing: 6

    Text {
        Layout.topMargin: 14
        Layout.leftMargin: 14
        text: column.title.toUpperCase()
        font: KoviTheme.font11Medium
        color: KoviTheme.textSecondary
    }
    Repeater {
        model: column.details
        RowLayout {
            id: detailRow
            required property var modelData
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.fillWidth: true
            spacing: 4
            Text { text: detailRow.modelData.label + ":"; font: KoviTheme.font11; color: KoviTheme.textSecondary }
            Text {
                Layout.fillWidth: true
                text: detailRow.modelData.value
                font: KoviTheme.font11
                color: KoviTheme.textPrimary
                elide: Text.ElideRight
            }
        }
    }
    Item { implicitHeight: 8 }
}
