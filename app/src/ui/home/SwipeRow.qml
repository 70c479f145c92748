import QtQuick
import QtQuick.Controls

// A list row that slides sideways over a red Delete action: dragged with the mouse or a
// finger, or scrolled sideways on a touchpad. Let go past half the action's width, it stays
// open on the action; past three quarters of the row, it deletes at once where a full swipe
// deletes, and stays open on the action elsewhere. The row's face is its content: children
// bind their x to `offset`.
Item {
    id: swipeRow

    property bool swipeEnabled: true
    property bool fullSwipeDeletes: true
    property string deleteButtonName
    // How far the face has slid to the left, from 0 (closed) to -width.
    property real offset: 0
    readonly property real actionWidth: 96
    readonly property bool open: swipeRow.offset < 0
    signal deleteRequested

    function close() {
        swipeRow.offset = 0;
    }

    function slideTo(to: real) {
        swipeRow.offset = Math.max(-swipeRow.width, Math.min(0, to));
    }

    function settle() {
        if (swipeRow.fullSwipeDeletes && swipeRow.offset <= -0.75 * swipeRow.width) {
            swipeRow.offset = -swipeRow.width;
            swipeRow.deleteRequested();
        } else if (swipeRow.offset <= -swipeRow.actionWidth / 2) {
            swipeRow.offset = -swipeRow.actionWidth;
        } else {
            swipeRow.offset = 0;
        }
    }

    Behavior on offset {
        enabled: !swipeDrag.active && !wheelPause.running
        NumberAnimation { duration: 120; easing.type: Easing.OutCubic }
    }

    // Only where the face has left, as the face itself may be transparent.
    Rectangle {
        anchors.right: parent.right
        width: -swipeRow.offset
        height: parent.height
        visible: swipeRow.open
        clip: true
        color: "#dc2626"
        Button {
            objectName: swipeRow.deleteButtonName
            anchors.right: parent.right
            width: swipeRow.actionWidth
            height: parent.height
            flat: true
            text: qsTr("Delete")
            Accessible.name: text
            onClicked: swipeRow.deleteRequested()
        }
    }

    // On the row, so that it sees the press beside the face; it takes the pointer from the
    // face only once the pointer moves sideways.
    DragHandler {
        id: swipeDrag
        target: null
        enabled: swipeRow.swipeEnabled
        yAxis.enabled: false
        property real startOffset
        onActiveChanged: {
            if (active)
                swipeDrag.startOffset = swipeRow.offset;
            else
                swipeRow.settle();
        }
        onTranslationChanged: {
            if (active)
                swipeRow.slideTo(swipeDrag.startOffset + swipeDrag.translation.x);
        }
    }

    // A touchpad's sideways scroll comes as wheel events without an end: the row settles
    // once they pause.
    WheelHandler {
        target: null
        enabled: swipeRow.swipeEnabled
        orientation: Qt.Horizontal
        onWheel: event => {
            const step = event.pixelDelta.x !== 0 ? event.pixelDelta.x : event.angleDelta.x / 3;
            swipeRow.slideTo(swipeRow.offset + step);
            wheelPause.restart();
        }
    }

    Timer {
        id: wheelPause
        interval: 200
        onTriggered: swipeRow.settle()
    }
}
