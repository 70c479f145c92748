import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A round button whose disc is drawn without the style's shadow layer: the software
// renderer cannot draw that layer, and the disc would vanish with it.
RoundButton {
    id: button

    background: Rectangle {
        implicitWidth: button.Material.buttonHeight
        implicitHeight: button.Material.buttonHeight
        radius: width / 2
        color: !button.enabled ? button.Material.buttonDisabledColor
             : button.highlighted ? button.Material.highlightedButtonColor
             : button.Material.buttonColor

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            visible: button.enabled && (button.hovered || button.visualFocus || button.down)
            color: button.Material.rippleColor
        }
    }
}
