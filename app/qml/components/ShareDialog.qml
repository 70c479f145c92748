import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts

// The share dialog for one exported file: open it, show it in its folder, save a
// copy elsewhere, copy it, or attach it to an e-mail. It opens whenever the share
// sheet is handed a new file and closes once an action has gone through; a failed
// action keeps it open with a short notice.
Dialog {
    id: dialog
    objectName: "shareDialog"

    required property var shareSheet

    title: dialog.shareSheet ? dialog.shareSheet.fileName : ""
    modal: true
    anchors.centerIn: Overlay.overlay
    width: Math.min(320, Overlay.overlay ? Overlay.overlay.width - 32 : 320)
    standardButtons: Dialog.Close

    function finish(succeeded, failureText) {
        if (succeeded) {
            notice.text = "";
            dialog.close();
        } else {
            notice.text = failureText;
        }
    }

    Connections {
        target: dialog.shareSheet
        function onShown() {
            notice.text = "";
            dialog.open();
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        Button {
            objectName: "shareOpenButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("Open")
            onClicked: dialog.finish(dialog.shareSheet.open(), qsTr("No application could open the file."))
        }
        Button {
            objectName: "shareShowInFolderButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("Show in folder")
            onClicked: {
                dialog.shareSheet.showInFolder();
                dialog.finish(true, "");
            }
        }
        Button {
            objectName: "shareSaveCopyButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("Save a copy…")
            onClicked: saveCopyDialog.open()
        }
        Button {
            objectName: "shareCopyButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("Copy")
            onClicked: {
                dialog.shareSheet.copy();
                dialog.finish(true, "");
            }
        }
        Button {
            objectName: "shareEmailButton"
            Layout.fillWidth: true
            flat: true
            text: qsTr("E-mail…")
            onClicked: dialog.finish(dialog.shareSheet.email(), qsTr("No e-mail program could be started."))
        }
        Label {
            id: notice
            objectName: "shareNotice"
            Layout.fillWidth: true
            visible: text !== ""
            wrapMode: Text.Wrap
        }
    }

    FileDialog {
        id: saveCopyDialog
        title: qsTr("Save a copy")
        fileMode: FileDialog.SaveFile
        onAccepted: dialog.finish(dialog.shareSheet.saveCopy(selectedFile), qsTr("The copy could not be saved there."))
    }
}
