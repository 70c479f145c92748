import QtQuick
import QtQuick.Controls

// The product name in lower case, heavy slab type, with a short bar beneath it.
Column {
    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: "Ketravo"

    Label {
        anchors.horizontalCenter: parent.horizontalCenter
        text: "ketravo"
        font.family: "DejaVu Serif"
        font.weight: Font.Black
        font.pixelSize: 34
        color: SignInLook.text
        Accessible.ignored: true
    }
    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 36
        height: 4
        radius: 2
        color: SignInLook.accent
    }
}
