import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Shell

// Stands where the home shell goes: the signed-in account and a way to sign out.
Page {
    id: page
    objectName: "homePlaceholder"

    required property AppShell shell
    required property string accountName

    title: qsTr("Home")

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12

        Label {
            objectName: "homeAccountName"
            Layout.alignment: Qt.AlignHCenter
            text: page.accountName
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Notes and tasks will appear here.")
            opacity: 0.7
        }
        Button {
            objectName: "homeSignOutButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Sign out")
            Accessible.name: text
            enabled: !page.shell.authController.busy
            onClicked: page.shell.signOut()
        }
    }
}
