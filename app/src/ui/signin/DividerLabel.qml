import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A horizontal rule with a short grey label in the middle.
RowLayout {
    id: divider

    property string text

    spacing: 10
    Rectangle {
        Layout.fillWidth: true
        height: 1
        color: SignInLook.border
    }
    Label {
        text: divider.text
        color: SignInLook.mutedText
        font.pixelSize: 12
    }
    Rectangle {
        Layout.fillWidth: true
        height: 1
        color: SignInLook.border
    }
}
