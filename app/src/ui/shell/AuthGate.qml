import QtQuick
import QtQuick.Controls
import Ketravo.Ui.Signin
import Ketravo.Ui.Shell

// Exactly one first screen for the session's status; rebuilt whenever the
// controller announces a change. `homeBuilder` makes the home shell.
Item {
    id: gate
    objectName: "authGate"

    required property AuthController controller
    required property Component homeBuilder

    readonly property alias screen: model.screen
    readonly property alias accountName: model.accountName
    readonly property alias currentScreen: loader.item

    AuthGateViewModel {
        id: model
        controller: gate.controller
    }

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        sourceComponent: {
            switch (model.screen) {
            case AuthGateViewModel.Login: return login;
            case AuthGateViewModel.Lock: return lock;
            case AuthGateViewModel.WorkspacePicker: return picker;
            case AuthGateViewModel.WorkspaceUnavailable: return unavailable;
            case AuthGateViewModel.BiometricEnrollment: return enrollment;
            case AuthGateViewModel.Home: return gate.homeBuilder;
            }
            return splash;
        }
    }

    Component {
        id: splash
        SplashPage {}
    }
    Component {
        id: login
        LoginScreen {
            controller: gate.controller
        }
    }
    Component {
        id: lock
        LockScreen {
            controller: gate.controller
        }
    }
    Component {
        id: picker
        WorkspacePickerScreen {
            controller: gate.controller
            explanation: model.pickerExplanation
        }
    }
    Component {
        id: unavailable
        WorkspaceUnavailableScreen {
            controller: gate.controller
        }
    }
    Component {
        id: enrollment
        BiometricEnrollmentScreen {
            controller: gate.controller
        }
    }
}
