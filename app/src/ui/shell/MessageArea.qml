import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The application's floating message: one at a time, a newer one replaces the one
// on screen, each stays 5 seconds unless closed.
Item {
    id: area
    objectName: "messageArea"

    property alias text: label.text
    readonly property bool showing: message.visible

    function show(text) {
        label.text = text;
        message.visible = true;
        timer.restart();
    }

    function dismiss() {
        timer.stop();
        message.visible = false;
    }

    Timer {
        id: timer
        interval: 5000
        onTriggered: area.dismiss()
    }

    Rectangle {
        id: message
        objectName: "floatingMessage"
        visible: false
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        width: Math.min(560, area.width - 32)
        height: row.implicitHeight + 16
        radius: 8
        color: "#2A2F3A"
        border.color: "#3A4150"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: label.text

        RowLayout {
            id: row
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 4
            spacing: 8
            Label {
                id: label
                objectName: "floatingMessageText"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                color: "#E6E8EE"
            }
            ToolButton {
                objectName: "floatingMessageClose"
                text: "\u2715"
                Accessible.name: qsTr("Close")
                ToolTip.text: qsTr("Close")
                ToolTip.visible: hovered
                onClicked: area.dismiss()
            }
        }
    }
}
