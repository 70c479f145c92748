import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Common
import Ketravo.Ui.Home

// The tasks list: list selector and search, the add row, rows with drag handles (absent
// while searching), the empty text. Keyboard and right click as in the notes list.
FocusScope {
    id: tab
    objectName: "tasksTab"

    required property TasksTabModel model
    property alias searchField: searchBar.searchField
    property alias list: tasksList

    function deleteSelected() {
        const row = tasksList.currentRow;
        if (row)
            tab.model.deleteTaskDetached(row.taskId);
    }

    function openSelected() {
        const row = tasksList.currentRow;
        if (row)
            tab.model.open(row.taskId);
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        ListSearchSortBar {
            id: searchBar
            objectName: "tasksSearch"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.topMargin: 8
            hint: qsTr("Search tasks")
            onSearchChanged: text => tab.model.searchText = text
            selector: CollectionSelectorButton {
                objectName: "taskListSelector"
                label: tab.model.selectorText
                entries: tab.model.selectorEntries
                iconText: "\u2611"
                onChosen: value => tab.model.chooseList(value)
                onRenameRequested: (id, name) => {
                    namePrompt.renameId = id;
                    namePrompt.ask(qsTr("Rename List"), name);
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            TextField {
                id: addField
                objectName: "addTaskField"
                Layout.fillWidth: true
                leftPadding: 8
                rightPadding: 8
                placeholderText: qsTr("Add a task…")
                Accessible.name: qsTr("Add a task…")
                onAccepted: tab.model.addTaskDetached(text)
            }
            Button {
                objectName: "addTaskButton"
                text: qsTr("Add")
                Accessible.name: text
                enabled: !tab.model.adding
                onClicked: tab.model.addTaskDetached(addField.text)
            }
        }

        Label {
            objectName: "tasksEmptyText"
            Layout.fillWidth: true
            Layout.margins: 24
            visible: text.length > 0
            text: tab.model.emptyText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            color: "#94a3b8"
        }

        RowList {
            id: tasksList
            objectName: "tasksList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            focus: true
            model: tab.model.rows
            keyNavigationEnabled: true
            currentIndex: -1
            Accessible.role: Accessible.List
            Accessible.name: qsTr("Tasks")
            ScrollBar.vertical: ScrollBar {}
            moveDisplaced: Transition { NumberAnimation { properties: "y"; duration: 120 } }

            reorderable: !tab.model.searching

            readonly property TaskRow currentRow: tasksList.currentItem as TaskRow

            onDragEnded: if (tasksList.contentY < tasksList.originY - 80) tab.model.refreshDetached()
            Keys.onDeletePressed: tab.deleteSelected()
            Keys.onReturnPressed: tab.openSelected()
            Keys.onEnterPressed: tab.openSelected()

            onRowActivated: (index, taskId) => {
                tasksList.currentIndex = index;
                tasksList.forceActiveFocus();
                tab.model.open(taskId);
            }
            onRowMenuRequested: (index, taskId) => {
                tasksList.currentIndex = index;
                rowMenu.taskId = taskId;
                rowMenu.popup();
            }
            onRowDeleteRequested: taskId => tab.model.deleteTaskDetached(taskId)
            onRowDropped: (from, centreY) => {
                let to = tasksList.indexAt(10, centreY);
                if (to < 0)
                    to = centreY < 0 ? 0 : tasksList.count - 1;
                if (to !== from)
                    tab.model.moveTaskDetached(from, to);
            }

            delegate: TaskRow {
                id: slot
                reorderable: (slot.ListView.view as RowList).reorderable
                onActivated: (slot.ListView.view as RowList).rowActivated(slot.index, slot.taskId)
                onMenuRequested: (slot.ListView.view as RowList).rowMenuRequested(slot.index, slot.taskId)
                onDeleteRequested: (slot.ListView.view as RowList).rowDeleteRequested(slot.taskId)
                onDropped: centreY => (slot.ListView.view as RowList).rowDropped(slot.index, centreY)
            }
        }
    }

    Connections {
        target: tab.model
        function onAddFinished() {
            addField.clear();
            addField.forceActiveFocus();
        }
        function onCreateListRequested() {
            namePrompt.renameId = "";
            namePrompt.ask(qsTr("New List"));
        }
    }

    Menu {
        id: rowMenu
        objectName: "taskRowMenu"
        property string taskId
        MenuItem {
            objectName: "taskRowOpen"
            text: qsTr("Open")
            onTriggered: tab.model.open(rowMenu.taskId)
        }
        MenuItem {
            objectName: "taskRowDelete"
            text: qsTr("Delete")
            onTriggered: tab.model.deleteTaskDetached(rowMenu.taskId)
        }
    }

    PromptCollectionName {
        id: namePrompt
        property string renameId
        onNameChosen: name => {
            if (namePrompt.renameId.length > 0)
                tab.model.renameList(namePrompt.renameId, name);
            else
                tab.model.createListDetached(name);
        }
    }
}
