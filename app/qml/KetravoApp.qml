import QtQuick
import Ketravo.App
import Ketravo.Ui.Home
import Ketravo.Ui.Shell

// Root screen of the main window: the navigator with the session gate as its first
// page, the floating message area, and the share dialog.
ThemedPage {
    id: root
    objectName: "ketravoApp"

    required property MainServices services
    // The home shell while it is on screen.
    readonly property HomeShellModel home: (gate.currentScreen as HomePage)?.model ?? null

    theme: services.theme

    Navigator {
        id: navigator
        anchors.fill: parent
        initialItem: AuthGate {
            controller: root.services.shell.authController
            id: gate
            homeSource: "qrc:/Ketravo/App/qml/HomePage.qml"
            homeProperties: ({ services: root.services })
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
            if (root.home) {
                root.home.tabIndex = 0;
                root.home.newItem();
            }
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
