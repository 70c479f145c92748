import QtQuick
import Ketravo.Ui.Signin
import Ketravo.Ui.Shell

// Exactly one first screen for the session's status, made again only when the
// status asks for another screen. The home shell is made from `homeSource` with
// `homeProperties` and the signed-in user's `accountName`, which the gate keeps
// current ("?" until the profile is known).
Item {
    id: gate
    objectName: "authGate"

    required property AuthController controller
    required property url homeSource
    property var homeProperties: ({})

    readonly property alias screen: model.screen
    readonly property alias accountName: model.accountName
    readonly property alias currentScreen: loader.item

    AuthGateViewModel {
        id: model
        controller: gate.controller
        onScreenChanged: gate.show()
    }

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
    }

    Binding {
        target: loader.item
        property: "accountName"
        value: model.accountName
        when: model.screen === AuthGateViewModel.Home && loader.status === Loader.Ready
    }

    Component.onCompleted: show()

    function show() {
        const signIn = "qrc:/Ketravo/Ui/Signin/";
        const session = { controller: gate.controller };
        switch (model.screen) {
        case AuthGateViewModel.Login:
            loader.setSource(signIn + "LoginScreen.qml", session);
            break;
        case AuthGateViewModel.Lock:
            loader.setSource(signIn + "LockScreen.qml", session);
            break;
        case AuthGateViewModel.WorkspacePicker:
            loader.setSource(signIn + "WorkspacePickerScreen.qml",
                             { controller: gate.controller, explanation: model.pickerExplanation });
            break;
        case AuthGateViewModel.WorkspaceUnavailable:
            loader.setSource(signIn + "WorkspaceUnavailableScreen.qml", session);
            break;
        case AuthGateViewModel.BiometricEnrollment:
            loader.setSource(signIn + "BiometricEnrollmentScreen.qml", session);
            break;
        case AuthGateViewModel.Home:
            loader.setSource(gate.homeSource,
                             Object.assign({ accountName: model.accountName }, gate.homeProperties));
            break;
        default:
            loader.setSource(Qt.resolvedUrl("SplashPage.qml"));
        }
    }
}
