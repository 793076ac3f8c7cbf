import QtQuick
import QtQuick.Layouts
import Kovi

// The line between two rows of a settings card, inset 14 points from both sides.
Rectangle {
    Layout.fillWidth: true
    Layout.leftMargin: 14
    Layout.rightMargin: 14
    implicitHeight: 1
    color: KoviTheme.border
}
