import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ketravo.Ui.Home

// The capture sheet sliding up from the bottom of the window: a title and a body bound to
// the draft, and a voice note started, stopped or cancelled from the bottom row.
Popup {
    id: sheet
    objectName: "newNoteSheet"

    required property NewNoteSheetModel model

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 0
    width: parent ? parent.width : 0
    height: parent ? sheet.model.heightFor(parent.height, 0, 0) : 0
    y: parent ? parent.height - height : 0
    padding: 16
    topPadding: 8
    background: Rectangle { color: "#1b1e26"; radius: 14 }
    enter: Transition { NumberAnimation { property: "y"; from: sheet.parent.height; duration: 150; easing.type: Easing.OutCubic } }

    Connections {
        target: sheet.model
        function onIsOpenChanged() {
            if (sheet.model.isOpen)
                sheet.open();
            else
                sheet.close();
        }
    }
    // The title takes the focus as the sheet appears, not when its slide ends: a click into
    // the body during the slide keeps the focus where the person put it.
    onAboutToShow: titleField.focus = true
    onClosed: sheet.model.close()

    component DoneButton: Button {
        objectName: "newNoteDoneButton"
        text: "\u2713 " + qsTr("Done")
        highlighted: true
        Material.accent: "#475569"
        Accessible.name: qsTr("Done")
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 8

        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            width: 40; height: 4; radius: 2
            color: "#4b5563"
        }
        RowLayout {
            Layout.fillWidth: true
            TextField {
                id: titleField
                objectName: "newNoteTitleField"
                Layout.fillWidth: true
                placeholderText: qsTr("Note title")
                Accessible.name: qsTr("Note title")
                font.pixelSize: 20
                font.bold: true
                text: sheet.model.title
                onTextEdited: sheet.model.title = text
            }
            DoneButton {
                visible: sheet.model.isRecording
                objectName: "newNoteDoneWhileRecording"
                onClicked: sheet.close()
            }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TextArea {
                id: bodyField
                objectName: "newNoteBodyField"
                placeholderText: qsTr("Start typing your note…")
                Accessible.name: qsTr("Note body")
                wrapMode: TextEdit.Wrap
                text: sheet.model.body
                onTextChanged: if (text !== sheet.model.body) sheet.model.body = text
            }
        }
        MenuSeparator { Layout.fillWidth: true }
        Label {
            objectName: "newNoteError"
            Layout.fillWidth: true
            visible: sheet.model.error.length > 0
            text: sheet.model.error
            color: "#f87171"
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Layout.fillWidth: true
            visible: sheet.model.isRecording
            Label {
                objectName: "newNoteElapsed"
                text: "\u25CF " + Math.floor(sheet.model.elapsedSeconds / 60) + ":" + String(sheet.model.elapsedSeconds % 60).padStart(2, "0")
                color: "#f87171"
            }
            Item { Layout.fillWidth: true }
            Button {
                objectName: "newNoteStopButton"
                text: "\u25A0 " + qsTr("Stop")
                Accessible.name: qsTr("Stop")
                palette.button: "#dc2626"
                onClicked: sheet.model.stopRecording()
            }
            Button {
                objectName: "newNoteCancelButton"
                text: qsTr("Cancel")
                flat: true
                Accessible.name: text
                onClicked: sheet.model.cancelRecording()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: !sheet.model.isRecording
            Button {
                objectName: "startVoiceNoteButton"
                text: "\u25C9 " + qsTr("Start voice note")
                Accessible.name: qsTr("Start voice note")
                enabled: !sheet.model.starting
                onClicked: sheet.model.startVoiceNoteDetached()
            }
            Item { Layout.fillWidth: true }
            DoneButton {
                onClicked: sheet.close()
            }
        }
    }
}
