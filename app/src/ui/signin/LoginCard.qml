import QtQuick

// The white rounded panel with a light border and a soft shadow that holds a stage.
Item {
    id: card

    default property alias content: body.data
    property real padding: 28

    implicitHeight: body.implicitHeight + 2 * padding

    Rectangle {
        anchors.fill: parent
        anchors.topMargin: 3
        anchors.leftMargin: -1
        anchors.rightMargin: -1
        anchors.bottomMargin: -4
        radius: 16
        color: "#0F172A"
        opacity: 0.05
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: SignInLook.card
        border.color: SignInLook.border
    }
    Item {
        id: body
        anchors.fill: parent
        anchors.margins: card.padding
        implicitHeight: childrenRect.height
    }
}
