import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One note in the list: its title on one line with a mark when it has audio, and its
// preview line, in the accent colour while the note is being processed.
ColumnLayout {
    id: card

    required property string title
    required property string preview
    required property bool processing
    required property bool hasAudio

    spacing: 2

    RowLayout {
        Label {
            Layout.fillWidth: true
            text: card.title
            elide: Text.ElideRight
            font.pixelSize: 15
            font.bold: true
        }
        Label { visible: card.hasAudio; text: "\u25C9"; Accessible.name: qsTr("Has audio") }
    }
    Label {
        Layout.fillWidth: true
        text: card.preview
        maximumLineCount: 1
        elide: Text.ElideRight
        color: card.processing ? "#7c9cff" : "#94a3b8"
    }
}
