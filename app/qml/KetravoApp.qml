import QtQuick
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
            controller: root.services.shell.authController
            // The home shell goes here.
            homeSource: "qrc:/Ketravo/Ui/Shell/HomePlaceholder.qml"
            homeProperties: ({ shell: root.services.shell })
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
