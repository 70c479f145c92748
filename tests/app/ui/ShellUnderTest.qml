import QtQuick
import QtQuick.Controls
import Ketravo.Ui.Shell

// The main window's frame without the app library: the navigator with the session
// gate, a stand-in home page and the message area.
ThemedPage {
    id: root

    required property var controller
    readonly property alias messages: messages

    Navigator {
        anchors.fill: parent
        initialItem: AuthGate {
            id: gate
            controller: root.controller
            homeBuilder: Component {
                Page {
                    objectName: "homeStandIn"
                    Label {
                        objectName: "homeAccountName"
                        anchors.centerIn: parent
                        text: gate.accountName
                    }
                }
            }
        }
    }

    MessageArea {
        id: messages
        anchors.fill: parent
    }
}
