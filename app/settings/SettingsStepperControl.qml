import QtQuick
import Kovi

// Minus, the stored value as it is, plus. A button at its bound is grey and asks
// for nothing; the host applies the press to the stored value (which reads it
// afresh), so the shown value is never corrected here. The value comes as its
// digits: a stored count may be wider than a view's numbers.
Row {
    id: stepper

    property string valueText
    property bool canDecrease
    property bool canIncrease
    signal stepRequested(int delta)

    spacing: 8

    component StepButton: Rectangle {
        id: button
        property string symbol
        property bool active
        signal pressed()
        width: 26
        height: 26
        radius: 6
        color: KoviTheme.surfaceRaised
        Accessible.role: Accessible.Button
        Accessible.name: symbol === "minus" ? "Diminuir" : "Aumentar"
        Accessible.onPressAction: button.pressed()
        KoviIcon {
            anchors.centerIn: parent
            name: button.symbol
            size: 11
            font.weight: Font.Bold
            color: button.active ? KoviTheme.textPrimary : KoviTheme.textTertiary
        }
        TapHandler { onTapped: button.pressed() }
    }

    StepButton {
        objectName: "stepperMinus"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "minus"
        active: stepper.canDecrease
        onPressed: stepper.stepRequested(-1)
    }
    Text {
        objectName: "stepperValue"
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(24, implicitWidth)
        horizontalAlignment: Text.AlignHCenter
        text: stepper.valueText
        font.family: "monospace"
        font.pixelSize: 14
        font.weight: Font.Bold
        color: KoviTheme.textPrimary
    }
    StepButton {
        objectName: "stepperPlus"
        anchors.verticalCenter: parent.verticalCenter
        symbol: "plus"
        active: stepper.canIncrease
        onPressed: stepper.stepRequested(1)
    }
}
