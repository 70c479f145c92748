import QtQuick
import QtQuick.Layouts

// A dark, fully rounded group of PillIconButtons for a title bar.
Rectangle {
    id: pill

    default property alias buttons: row.data

    implicitWidth: row.implicitWidth + 8
    implicitHeight: 36
    radius: height / 2
    color: "#1f232c"

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 0
    }
}
