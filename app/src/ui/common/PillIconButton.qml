import QtQuick
import QtQuick.Controls

// A compact icon button of an ActionIconPill.
ToolButton {
    id: button

    property string iconText
    property string tooltip
    property color tint: palette.buttonText

    text: button.iconText
    font.pixelSize: 20
    implicitWidth: Math.max(36, implicitContentWidth + 8)
    implicitHeight: 36
    Accessible.name: button.tooltip
    ToolTip.visible: hovered
    ToolTip.text: button.tooltip
    palette.buttonText: button.tint
}
