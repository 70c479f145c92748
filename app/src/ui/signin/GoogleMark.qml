import QtQuick

// The Google mark: a bold letter G in the provider's blue.
Text {
    text: "G"
    color: "#4285F4"
    font.bold: true
    font.pixelSize: 18
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
