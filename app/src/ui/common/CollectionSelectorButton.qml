import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The notebook or task-list selector: the selected name (cut at the width limit) and a menu
// with the create entry, "View all", and one entry per collection with a rename gear.
// `entries` come from the view-model (kind, value, text, checked).
ToolButton {
    id: selector

    property string label
    property var entries: []
    property string iconText: "\u25A4"
    property bool allEntriesMode: true
    property int labelWidthLimit: 120

    signal chosen(string value)
    signal renameRequested(string id, string name)

    Accessible.name: selector.allEntriesMode ? qsTr("Filter") : qsTr("Move")
    ToolTip.visible: hovered
    ToolTip.text: Accessible.name
    onClicked: menu.open()

    contentItem: RowLayout {
        spacing: 6
        Label { text: selector.iconText; Accessible.ignored: true }
        Label {
            objectName: selector.objectName + "Label"
            text: selector.label
            elide: Text.ElideRight
            Layout.maximumWidth: selector.labelWidthLimit
        }
        Label { text: "\u25BE"; Accessible.ignored: true }
    }

    Menu {
        id: menu
        objectName: selector.objectName + "Menu"
        y: selector.height

        Repeater {
            model: selector.entries
            // Entries tell the selector through the Repeater, which can see it.
            onItemAdded: function (index, item) {
                item.triggered.connect(function () { selector.chosen(item.modelData.value); });
                item.renameClicked.connect(function () {
                    selector.renameRequested(item.modelData.value, item.modelData.text);
                });
            }
            delegate: MenuItem {
                id: entry
                required property var modelData
                signal renameClicked
                objectName: "collectionEntry_" + modelData.value
                enabled: modelData.kind !== "divider"
                height: modelData.kind === "divider" ? 9 : implicitHeight
                text: modelData.kind === "create" ? "+  " + modelData.text : modelData.text
                checkable: modelData.kind === "option" || modelData.kind === "viewAll"
                checked: modelData.checked
                Accessible.name: modelData.text
                contentItem: RowLayout {
                    visible: entry.modelData.kind !== "divider"
                    Label {
                        text: entry.text
                        elide: Text.ElideRight
                        Layout.fillWidth: true
                        leftPadding: entry.checkable ? 28 : 0
                    }
                    ToolButton {
                        objectName: "renameEntry_" + entry.modelData.value
                        visible: entry.modelData.kind === "option"
                        text: "\u2699"
                        Accessible.name: qsTr("Rename")
                        ToolTip.visible: hovered
                        ToolTip.text: qsTr("Rename")
                        onClicked: {
                            entry.menu.close();
                            entry.renameClicked();
                        }
                    }
                }
                background: Item {
                    Rectangle {
                        visible: entry.modelData.kind === "divider"
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width
                        height: 1
                        color: "#3a3f4b"
                    }
                }
            }
        }
    }
}
