import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A red-tinted box with an error icon and the message in red; hidden without a message.
Rectangle {
    id: banner

    property string message

    visible: message !== ""
    implicitHeight: row.implicitHeight + 20
    radius: 8
    color: SignInLook.errorTint
    border.color: Qt.lighter(SignInLook.error, 1.6)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 10
        spacing: 8
        GlyphIcon {
            Layout.alignment: Qt.AlignTop
            name: "error"
            color: SignInLook.error
            size: 16
        }
        Label {
            Layout.fillWidth: true
            text: banner.message
            color: SignInLook.error
            wrapMode: Text.Wrap
        }
    }
}
