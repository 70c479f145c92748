import QtQuick
import QtQuick.Controls
import Ketravo.App
import Ketravo.Ui.Home

// The signed-in page: a home shell with a model of its own, which ends with the page (its
// sync timer and event stream with it). Installs itself as the app shell's show-tab target
// while it exists. Until the account page exists, the account badge offers the account
// name and signing out.
HomeShell {
    id: page

    required property MainServices services
    required property string accountName

    // Made once: the name follows through the binding below, not through a new model.
    model: page.services.homeShells.create(page)

    Binding {
        target: page.model
        property: "displayName"
        value: page.accountName
    }

    Component.onCompleted: page.services.shell.homeShellController.setShowTabCallback(tab => page.model.showTab(tab))
    Component.onDestruction: page.services.shell.homeShellController.setShowTabCallback(null)

    Connections {
        target: page.model
        function onAccountRequested() {
            accountMenu.popup();
        }
    }

    Menu {
        id: accountMenu
        objectName: "accountMenu"
        MenuItem {
            objectName: "homeAccountName"
            text: page.accountName
            enabled: false
        }
        MenuItem {
            objectName: "homeSignOutButton"
            text: qsTr("Sign out")
            enabled: !page.services.shell.authController.busy
            onTriggered: page.services.shell.signOut()
        }
    }
}
