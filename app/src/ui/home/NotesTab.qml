import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Common
import Ketravo.Ui.Home

// The notes list: notebook selector and search, headers and note cards, the empty text.
// Keyboard: arrows move the selection, Enter opens, Delete deletes (with undo); a right
// click offers the row's actions; pulling the list down refreshes.
FocusScope {
    id: tab
    objectName: "notesTab"

    required property NotesTabModel model
    property alias searchField: searchBar.searchField
    property alias list: notesList

    function deleteSelected() {
        const row = notesList.currentRow;
        if (row && !row.isHeader)
            tab.model.deleteNoteDetached(row.noteId);
    }

    function openSelected() {
        const row = notesList.currentRow;
        if (row && !row.isHeader)
            tab.model.open(row.noteId);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        ListSearchSortBar {
            id: searchBar
            objectName: "notesSearch"
            Layout.fillWidth: true
            Layout.margins: 8
            hint: qsTr("Search notes")
            onSearchChanged: text => tab.model.searchText = text
            selector: CollectionSelectorButton {
                objectName: "notebookSelector"
                label: tab.model.selectorText
                entries: tab.model.selectorEntries
                iconText: "\u25A4"
                onChosen: value => tab.model.chooseNotebook(value)
                onRenameRequested: (id, name) => {
                    namePrompt.renameId = id;
                    namePrompt.ask(qsTr("Rename Notebook"), name);
                }
            }
        }

        BusyIndicator {
            Layout.alignment: Qt.AlignHCenter
            visible: tab.model.loading
            running: visible
        }

        Label {
            objectName: "notesEmptyText"
            Layout.fillWidth: true
            Layout.margins: 24
            visible: text.length > 0
            text: tab.model.emptyText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "#94a3b8"
        }

        RowList {
            id: notesList
            objectName: "notesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            model: tab.model.rows
            keyNavigationEnabled: true
            currentIndex: -1
            reuseItems: true
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Notes")
            ScrollBar.vertical: ScrollBar {}

            readonly property NoteRow currentRow: notesList.currentItem as NoteRow

            onDragEnded: if (notesList.contentY < notesList.originY - 80) tab.model.refreshDetached()
            Keys.onDeletePressed: tab.deleteSelected()
            Keys.onReturnPressed: tab.openSelected()
            Keys.onEnterPressed: tab.openSelected()

            onRowActivated: (index, noteId) => {
                notesList.currentIndex = index;
                notesList.forceActiveFocus();
                if (noteId.length > 0)
                    tab.model.open(noteId);
            }
            onRowMenuRequested: (index, noteId) => {
                notesList.currentIndex = index;
                rowMenu.noteId = noteId;
                rowMenu.popup();
            }
            onRowDeleteRequested: noteId => tab.model.deleteNoteDetached(noteId)

            delegate: NoteRow {
                id: row
                onActivated: (row.ListView.view as RowList).rowActivated(row.index, row.noteId)
                onMenuRequested: (row.ListView.view as RowList).rowMenuRequested(row.index, row.noteId)
                onDeleteRequested: (row.ListView.view as RowList).rowDeleteRequested(row.noteId)
            }
        }
    }

    Menu {
        id: rowMenu
        objectName: "noteRowMenu"
        property string noteId
        MenuItem {
            objectName: "noteRowOpen"
            text: qsTr("Open")
            onTriggered: tab.model.open(rowMenu.noteId)
        }
        MenuItem {
            objectName: "noteRowDelete"
            text: qsTr("Delete")
            onTriggered: tab.model.deleteNoteDetached(rowMenu.noteId)
        }
    }

    PromptCollectionName {
        id: namePrompt
        property string renameId
        onNameChosen: name => {
            if (namePrompt.renameId.length > 0)
                tab.model.renameNotebook(namePrompt.renameId, name);
            else
                tab.model.createNotebookDetached(name);
        }
    }

    Connections {
        target: tab.model
        function onCreateNotebookRequested() {
            namePrompt.renameId = "";
            namePrompt.ask(qsTr("New Notebook"));
        }
    }
}
