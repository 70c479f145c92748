import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Signin

// The stored session waits behind a biometric check. The first check starts by
// itself once the screen is on screen; the button starts another.
LightPage {
    id: screen
    objectName: "lockScreen"

    required property AuthController controller

    LockViewModel {
        id: lock
        controller: screen.controller
    }

    Component.onCompleted: unlockButton.forceActiveFocus()

    // The first check starts once a frame with this screen has reached the display.
    property bool _started: false
    Connections {
        target: screen.Window.window
        enabled: !screen._started && screen.visible
        function onFrameSwapped() {
            screen._started = true;
            lock.startUnlock();
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(380, parent.width - 32)
        spacing: 16

        Label {
            objectName: "lockWordmark"
            Layout.alignment: Qt.AlignHCenter
            textFormat: Text.StyledText
            text: "<font color='" + SignInLook.text + "'>Ket</font><font color='" + SignInLook.accent + "'>ravo</font>"
            font.pixelSize: 30
            font.weight: Font.Black
            Accessible.role: Accessible.StaticText
            Accessible.name: "Ketravo"
        }
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 80
            height: 80
            radius: 40
            color: SignInLook.card
            border.color: SignInLook.border
            GlyphIcon {
                anchors.centerIn: parent
                name: lock.icon
                color: SignInLook.accent
                size: 36
            }
        }
        Label {
            objectName: "lockTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Welcome back")
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Label {
            objectName: "lockText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: SignInLook.mutedText
            text: qsTr("Unlock Ketravo with ") + lock.biometricName
        }
        PrimaryButton {
            id: unlockButton
            objectName: "unlockButton"
            Layout.fillWidth: true
            text: qsTr("Unlock with ") + lock.biometricName
            iconName: lock.icon
            loading: screen.controller.busy
            onClicked: lock.startUnlock()
        }
        Button {
            objectName: "differentAccountButton"
            Layout.alignment: Qt.AlignHCenter
            flat: true
            font.capitalization: Font.MixedCase
            text: qsTr("Use a different account")
            Accessible.name: text
            enabled: !screen.controller.busy
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: lock.startUseDifferentAccount()
        }
    }
}
