import QtQuick
import QtQuick.Controls
import Ketravo.App
import Ketravo.Ui.Shell

// Root screen of the main window: the navigator with the session gate as its first
// page, the floating message area, and the share dialog.
ThemedPage {
    id: root
    objectName: "ketravoApp"

    required property MainServices services

    theme: services.theme

    Navigator {
        id: navigator
        anchors.fill: parent
        initialItem: AuthGate {
            id: gate
            controller: root.services.shell.authController
            homeBuilder: Component {
                HomePlaceholder {
                    shell: root.services.shell
                    accountName: gate.accountName
                }
            }
        }
    }

    MessageArea {
        id: messages
        anchors.fill: parent
    }

    ShareDialog {
        shareSheet: root.services.shareSheet
    }

    Connections {
        target: root.services.shell
        function onSyncErrorShown(message) {
            messages.show(message);
        }
        function onNewNoteSheetRequested() {
            console.info("[App] the new-note sheet was asked for");
        }
        function onNoteOpenRequested(id) {
            navigator.pop(null);
            console.info("[App] note " + id + " was asked for");
        }
        function onTaskOpenRequested(id) {
            navigator.pop(null);
            console.info("[App] task " + id + " was asked for");
        }
    }

    Component.onCompleted: services.shell.start()
}
