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
        const item = tasksList.currentItem;
        if (item)
            tab.model.deleteTaskDetached(item.taskId);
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

        ListView {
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

            onDragEnded: if (tasksList.contentY < tasksList.originY - 80) tab.model.refreshDetached()
            Keys.onDeletePressed: tab.deleteSelected()
            Keys.onReturnPressed: if (currentItem) tab.model.open(currentItem.taskId)
            Keys.onEnterPressed: if (currentItem) tab.model.open(currentItem.taskId)

            delegate: Item {
                id: slot
                required property int index
                required property string taskId
                required property string title
                required property bool completed
                required property string dueText

                width: ListView.view.width
                height: row.height
                z: handleArea.drag.active ? 2 : 1

                // Outside the row, so that the row's swipe never sees a drag by the handle.
                Label {
                    id: handle
                    objectName: "dragHandle_" + slot.taskId
                    visible: !tab.model.searching
                    width: visible ? 32 : 0
                    height: slot.height
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "\u2630"
                    color: "#94a3b8"
                    Accessible.name: qsTr("Drag to reorder")
                    MouseArea {
                        id: handleArea
                        anchors.fill: parent
                        cursorShape: Qt.SizeVerCursor
                        drag.target: slot
                        drag.axis: Drag.YAxis
                        property real startY
                        onPressed: startY = slot.y
                        onReleased: {
                            const from = slot.index;
                            const centre = slot.y + slot.height / 2;
                            let to = tasksList.indexAt(10, centre);
                            if (to < 0)
                                to = centre < 0 ? 0 : tasksList.count - 1;
                            slot.y = startY;
                            if (to !== from)
                                tab.model.moveTaskDetached(from, to);
                        }
                    }
                }

                SwipeDelegate {
                    id: row
                    objectName: "taskRow_" + slot.taskId
                    anchors.left: handle.right
                    anchors.right: parent.right
                    leftPadding: handle.visible ? 0 : 16
                    highlighted: slot.ListView.isCurrentItem
                    Accessible.selected: slot.ListView.isCurrentItem
                    Accessible.name: slot.title
                    text: slot.title

                    contentItem: RowLayout {
                        spacing: 8
                        Label {
                            Layout.fillWidth: true
                            text: slot.title
                            font.strikeout: slot.completed
                            elide: Text.ElideRight
                        }
                        Label {
                            visible: slot.dueText.length > 0
                            text: slot.dueText
                            color: "#94a3b8"
                        }
                        Label { text: "\u203A"; color: "#94a3b8"; Accessible.ignored: true }
                    }

                    swipe.right: Rectangle {
                        width: 96
                        height: row.height
                        anchors.right: parent.right
                        color: "#dc2626"
                        Button {
                            objectName: "swipeDelete_" + slot.taskId
                            anchors.fill: parent
                            flat: true
                            text: qsTr("Delete")
                            Accessible.name: text
                            onClicked: tab.model.deleteTaskDetached(slot.taskId)
                        }
                    }

                    onClicked: {
                        tasksList.currentIndex = slot.index;
                        tasksList.forceActiveFocus();
                        tab.model.open(slot.taskId);
                    }

                    TapHandler {
                        acceptedButtons: Qt.RightButton
                        onTapped: {
                            tasksList.currentIndex = slot.index;
                            rowMenu.taskId = slot.taskId;
                            rowMenu.popup();
                        }
                    }
                }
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
