import QtQuick
import QtQuick.Controls

// A bold small link in the accent colour; grey and inert while disabled.
AbstractButton {
    id: link

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight + 4
    Accessible.role: Accessible.Link
    Accessible.name: text
    Keys.onReturnPressed: link.clicked()
    Keys.onEnterPressed: link.clicked()

    contentItem: Label {
        id: label
        text: link.text
        color: link.enabled ? SignInLook.accent : SignInLook.disabled
        font.bold: true
        font.pixelSize: 13
        font.underline: link.visualFocus || link.hovered
    }
    background: null
}
