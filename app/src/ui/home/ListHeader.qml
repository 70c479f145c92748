import QtQuick
import QtQuick.Controls

// A section header of a list: "Pinned", "Others" or a day.
Label {
    font.bold: true
    font.pixelSize: 13
    color: "#94a3b8"
}
