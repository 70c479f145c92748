import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// Full-width filled button, 48 high; while loading a small white ring replaces the
// label and the button cannot be pressed. An optional icon goes before the label.
Button {
    id: button

    property bool loading: false
    property string iconName

    enabled: !loading
    implicitHeight: 48
    topInset: 0
    bottomInset: 0
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    background: Rectangle {
        radius: SignInLook.radius
        color: button.enabled ? (button.down ? Qt.darker(SignInLook.accent, 1.15) : SignInLook.accent)
                              : SignInLook.disabled
        border.width: button.visualFocus ? 2 : 0
        border.color: Qt.darker(SignInLook.accent, 1.6)
    }

    contentItem: Item {
        implicitHeight: 24
        BusyIndicator {
            anchors.centerIn: parent
            width: 24
            height: 24
            visible: button.loading
            running: button.loading
            Material.accent: "white"
        }
        Row {
            anchors.centerIn: parent
            spacing: 8
            visible: !button.loading
            GlyphIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: button.iconName !== ""
                name: button.iconName
                color: "white"
                size: 18
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                color: "white"
                font.weight: Font.DemiBold
                font.pixelSize: 15
            }
        }
    }
}
