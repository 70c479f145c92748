import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A row of the tasks list: the drag handle (when the list is reorderable), then the task
// that opens on a click, offers its actions on a right click and slides sideways to
// delete. A full swipe deletes only where the list is not reorderable.
Item {
    id: slot

    required property int index
    required property string taskId
    required property string title
    required property bool completed
    required property string dueText
    property bool reorderable: true

    signal activated
    signal menuRequested
    signal deleteRequested
    // Let go after a drag by the handle, with the row's centre at `centreY` of the list's
    // content; the row itself goes back to its place until the list moves it.
    signal dropped(real centreY)

    // A row whose task has gone can outlive it for a while, out of sight; assistive
    // technology must not read it out as still listed.
    readonly property bool listed: index >= 0

    width: ListView.view.width
    height: row.height
    z: handleArea.drag.active ? 2 : 1
    ListView.onPooled: row.close()

    // Outside the swiping row, so that the swipe never sees a drag by the handle.
    Label {
        id: handle
        objectName: "dragHandle_" + slot.taskId
        visible: slot.reorderable && slot.listed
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
            onPressed: handleArea.startY = slot.y
            onReleased: {
                const centre = slot.y + slot.height / 2;
                slot.y = handleArea.startY;
                slot.dropped(centre);
            }
        }
    }

    SwipeRow {
        id: row
        objectName: "taskRow_" + slot.taskId
        visible: slot.listed
        anchors.left: handle.right
        anchors.right: parent.right
        implicitHeight: face.implicitHeight
        fullSwipeDeletes: !slot.reorderable
        deleteButtonName: "swipeDelete_" + slot.taskId
        onDeleteRequested: slot.deleteRequested()

        ItemDelegate {
            id: face
            x: row.offset
            width: row.width
            height: row.height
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

            onClicked: row.open ? row.close() : slot.activated()

            TapHandler {
                acceptedButtons: Qt.RightButton
                onTapped: slot.menuRequested()
            }
        }
    }
}
