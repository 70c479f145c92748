import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Signin

// Asked once after a sign-in: unlock with the machine's biometric from now on?
LightPage {
    id: screen
    objectName: "biometricEnrollmentScreen"

    required property AuthController controller

    BiometricEnrollmentViewModel {
        id: enrollment
        controller: screen.controller
    }

    Component.onCompleted: enableButton.forceActiveFocus()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(380, parent.width - 32)
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 80
            height: 80
            radius: 40
            color: SignInLook.card
            border.color: SignInLook.border
            GlyphIcon {
                anchors.centerIn: parent
                name: enrollment.icon
                color: SignInLook.accent
                size: 36
            }
        }
        Label {
            objectName: "enrollmentTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Enable ") + enrollment.biometricName + "?"
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Label {
            objectName: "enrollmentText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: SignInLook.mutedText
            text: qsTr("Use ") + enrollment.biometricName
                  + qsTr(" to unlock Ketravo next time instead of signing in again. You can change this anytime in your profile.")
        }
        PrimaryButton {
            id: enableButton
            objectName: "enableButton"
            Layout.fillWidth: true
            text: qsTr("Enable ") + enrollment.biometricName
            enabled: !screen.controller.busy
            onClicked: enrollment.startEnable()
        }
        Button {
            objectName: "skipButton"
            Layout.fillWidth: true
            flat: true
            font.capitalization: Font.MixedCase
            text: qsTr("Skip for now")
            Accessible.name: text
            enabled: !screen.controller.busy
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: enrollment.startSkip()
        }
    }
}
