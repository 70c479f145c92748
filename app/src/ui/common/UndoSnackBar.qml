import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Common

// The floating undo message at the bottom of the window.
Pane {
    id: bar
    objectName: "undoSnackBar"

    required property UndoMessageModel model

    visible: bar.model.visible
    padding: 8
    leftPadding: 16
    Accessible.role: Accessible.AlertMessage
    Accessible.name: bar.model.text
    background: Rectangle { color: "#2d3240"; radius: 6 }

    RowLayout {
        spacing: 8
        Label {
            objectName: "undoSnackBarText"
            text: bar.model.text
            Layout.fillWidth: true
        }
        Button {
            objectName: "undoButton"
            text: qsTr("Undo")
            flat: true
            Accessible.name: text
            onClicked: bar.model.undo()
        }
        ToolButton {
            objectName: "undoCloseButton"
            text: "\u2715"
            Accessible.name: qsTr("Close")
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Close")
            onClicked: bar.model.close()
        }
    }
}
