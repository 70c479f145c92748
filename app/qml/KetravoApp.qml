import QtQuick
import QtQuick.Controls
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
    property HomeShellModel home: null

    theme: services.theme

    Navigator {
        id: navigator
        anchors.fill: parent
        initialItem: AuthGate {
            id: gate
            controller: root.services.shell.authController
            homeBuilder: Component {
                HomeShell {
                    id: home
                    model: root.services.homeShells.create(home, gate.accountName)
                    Component.onCompleted: {
                        root.home = home.model;
                        root.services.shell.homeShellController.setShowTabCallback(tab => home.model.showTab(tab));
                    }
                    Component.onDestruction: {
                        root.services.shell.homeShellController.setShowTabCallback(null);
                        root.home = null;
                    }
                    Connections {
                        target: home.model
                        function onAccountRequested() {
                            accountMenu.popup();
                        }
                    }
                    // Until the account page exists: the account and signing out.
                    Menu {
                        id: accountMenu
                        objectName: "accountMenu"
                        MenuItem {
                            objectName: "homeAccountName"
                            text: gate.accountName
                            enabled: false
                        }
                        MenuItem {
                            objectName: "homeSignOutButton"
                            text: qsTr("Sign out")
                            enabled: !root.services.shell.authController.busy
                            onTriggered: root.services.shell.signOut()
                        }
                    }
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
