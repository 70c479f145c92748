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
        const item = notesList.currentItem;
        if (item && !item.isHeader)
            tab.model.deleteNoteDetached(item.noteId);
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

        ListView {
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

            onDragEnded: if (notesList.contentY < notesList.originY - 80) tab.model.refreshDetached()
            Keys.onDeletePressed: tab.deleteSelected()
            Keys.onReturnPressed: if (currentItem && !currentItem.isHeader) tab.model.open(currentItem.noteId)
            Keys.onEnterPressed: if (currentItem && !currentItem.isHeader) tab.model.open(currentItem.noteId)

            delegate: SwipeDelegate {
                id: row
                required property int index
                required property bool isHeader
                required property string noteId
                required property string title
                required property string preview
                required property bool processing
                required property bool hasAudio
                required property bool pinned

                objectName: isHeader ? "notesHeader_" + title : "noteRow_" + noteId
                width: ListView.view.width
                highlighted: ListView.isCurrentItem
                Accessible.selected: ListView.isCurrentItem
                enabled: true
                swipe.enabled: !isHeader
                Accessible.name: isHeader ? title : title + ", " + preview
                text: title

                contentItem: ColumnLayout {
                    spacing: 2
                    Label {
                        visible: row.isHeader
                        text: row.title
                        font.bold: true
                        font.pixelSize: 13
                        color: "#94a3b8"
                    }
                    RowLayout {
                        visible: !row.isHeader
                        Label {
                            Layout.fillWidth: true
                            text: row.title
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            font.bold: true
                        }
                        Label { visible: row.hasAudio; text: "\u25C9"; Accessible.name: qsTr("Has audio") }
                    }
                    Label {
                        visible: !row.isHeader
                        Layout.fillWidth: true
                        text: row.preview
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        color: row.processing ? "#7c9cff" : "#94a3b8"
                    }
                }

                swipe.right: Rectangle {
                    width: 96
                    height: row.height
                    anchors.right: parent.right
                    color: "#dc2626"
                    Button {
                        objectName: "swipeDelete_" + row.noteId
                        anchors.fill: parent
                        flat: true
                        text: qsTr("Delete")
                        Accessible.name: text
                        onClicked: tab.model.deleteNoteDetached(row.noteId)
                    }
                }

                onClicked: {
                    notesList.currentIndex = row.index;
                    notesList.forceActiveFocus();
                    if (!row.isHeader)
                        tab.model.open(row.noteId);
                }

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    enabled: !row.isHeader
                    onTapped: {
                        notesList.currentIndex = row.index;
                        rowMenu.noteId = row.noteId;
                        rowMenu.popup();
                    }
                }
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
