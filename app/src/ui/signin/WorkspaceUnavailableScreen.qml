import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Signin

// None of the user's workspaces has Notes or Tasks: try the check again or sign out.
LightPage {
    id: screen
    objectName: "workspaceUnavailableScreen"

    required property AuthController controller

    WorkspaceUnavailableViewModel {
        id: unavailable
        controller: screen.controller
    }

    Component.onCompleted: tryAgainButton.forceActiveFocus()

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(380, parent.width - 32)
        spacing: 16

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 72
            height: 72
            radius: 36
            color: SignInLook.card
            border.color: SignInLook.border
            GlyphIcon {
                anchors.centerIn: parent
                name: "organisationOff"
                color: SignInLook.mutedText
                size: 32
            }
        }
        Label {
            objectName: "unavailableTitle"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("No workspace available")
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Label {
            objectName: "unavailableError"
            visible: text !== ""
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: screen.controller.error
            color: SignInLook.error
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: SignInLook.mutedText
            text: qsTr("None of your workspaces have Notes or Tasks enabled yet. Ask a workspace admin for access, then try again.")
        }
        PrimaryButton {
            id: tryAgainButton
            objectName: "tryAgainButton"
            Layout.fillWidth: true
            text: qsTr("Try again")
            enabled: !screen.controller.busy
            onClicked: unavailable.startTryAgain()
        }
        TextLink {
            objectName: "signOutButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Sign out")
            enabled: !screen.controller.busy
            onClicked: unavailable.startSignOut()
        }
    }
}
