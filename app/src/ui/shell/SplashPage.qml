import QtQuick.Controls

// Shown while the session is being restored.
Page {
    objectName: "splashPage"

    BusyIndicator {
        objectName: "splashProgress"
        anchors.centerIn: parent
        running: true
    }
}
