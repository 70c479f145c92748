import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A row of the notes list: a section header, or a note card that opens on a click, offers
// its actions on a right click and slides sideways to delete.
SwipeRow {
    id: row

    required property int index
    required property bool isHeader
    required property string noteId
    required property string title
    required property string preview
    required property bool processing
    required property bool hasAudio
    required property bool pinned

    signal activated
    signal menuRequested

    objectName: isHeader ? "notesHeader_" + title : "noteRow_" + noteId
    width: ListView.view.width
    implicitHeight: face.implicitHeight
    swipeEnabled: !isHeader
    deleteButtonName: "swipeDelete_" + noteId
    ListView.onPooled: row.close()

    ItemDelegate {
        id: face
        // A row whose note has gone can outlive it for a while, out of sight; assistive
        // technology must not read it out as still listed.
        visible: row.index >= 0
        x: row.offset
        width: row.width
        height: row.height
        highlighted: row.ListView.isCurrentItem
        Accessible.selected: row.ListView.isCurrentItem
        Accessible.name: row.isHeader ? row.title : row.title + ", " + row.preview
        text: row.title

        contentItem: ColumnLayout {
            spacing: 2
            ListHeader {
                visible: row.isHeader
                text: row.title
            }
            NoteCard {
                visible: !row.isHeader
                Layout.fillWidth: true
                title: row.title
                preview: row.preview
                processing: row.processing
                hasAudio: row.hasAudio
            }
        }

        onClicked: row.open ? row.close() : row.activated()

        TapHandler {
            acceptedButtons: Qt.RightButton
            enabled: !row.isHeader
            onTapped: row.menuRequested()
        }
    }
}
