import QtQuick
import QtQuick.Controls

// Stands where the home shell goes, showing the account name the gate hands it.
Page {
    id: home
    objectName: "homeStandIn"

    required property string accountName

    Label {
        objectName: "homeAccountName"
        anchors.centerIn: parent
        text: home.accountName
    }
}
