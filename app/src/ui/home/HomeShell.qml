import QtQuick
import QtQuick.Window
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Ketravo.Ui.Common
import Ketravo.Ui.Home

// The signed-in main page: the counted Notes and Tasks tabs with the account badge, the
// offline banner, the two lists, the "+" button that follows the tab, the undo message,
// the new-note sheet and the cloud AI consent dialog.
// Keyboard: Ctrl+N new note, Ctrl+F search, F5 refresh, Ctrl+Z undo while the message shows.
Page {
    id: shell
    objectName: "homeShell"

    required property HomeShellModel model

    function currentTab() {
        return shell.model.tabIndex === 1 ? tasksTab : notesTab;
    }

    // Hidden to the tray or minimised stops the event stream; shown and active again
    // restarts it with a sync cycle.
    function reportWindowState() {
        shell.model.windowStateChanged(shell.Window.visibility !== Window.Hidden,
                                       shell.Window.visibility === Window.Minimized,
                                       shell.Window.active);
    }
    Window.onVisibilityChanged: shell.reportWindowState()
    Window.onActiveChanged: shell.reportWindowState()

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            TabBar {
                id: tabs
                objectName: "homeTabs"
                Layout.fillWidth: true
                currentIndex: shell.model.tabIndex
                onCurrentIndexChanged: {
                    shell.model.tabIndex = currentIndex;
                    shell.forceActiveFocus();
                }
                TabButton {
                    objectName: "notesTabButton"
                    text: shell.model.notesTabLabel
                    width: implicitWidth
                    Accessible.name: text
                }
                TabButton {
                    objectName: "tasksTabButton"
                    text: shell.model.tasksTabLabel
                    width: implicitWidth
                    Accessible.name: text
                }
            }
            RoundIconButton {
                objectName: "accountAvatar"
                text: shell.model.accountInitial
                Accessible.name: qsTr("Account")
                Accessible.description: text
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Account")
                onClicked: shell.model.openAccount()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        OfflineBanner {
            Layout.fillWidth: true
            model: shell.model.offlineBanner
        }
        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: shell.model.tabIndex
            NotesTab {
                id: notesTab
                model: shell.model.notesTab
            }
            TasksTab {
                id: tasksTab
                model: shell.model.tasksTab
            }
        }
    }

    RoundIconButton {
        objectName: "newItemButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: 56
        height: 56
        highlighted: true
        text: "+"
        font.pixelSize: 26
        Accessible.name: shell.model.newItemTooltip
        ToolTip.visible: hovered
        ToolTip.text: shell.model.newItemTooltip
        onClicked: shell.model.newItem()
    }

    UndoSnackBar {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        model: shell.model.undoMessage
    }

    ToolTip {
        id: message
        objectName: "windowMessage"
        x: (shell.width - width) / 2
        y: shell.height - height - 90
        timeout: 4000
    }

    Connections {
        target: shell.model
        function onMessageRequested(text) {
            message.text = text;
            message.open();
        }
    }

    NewNoteSheet { model: shell.model.newNoteSheet }
    VoiceAiConsentDialog { model: shell.model.consentDialog }

    Shortcut {
        sequences: ["Ctrl+N"]
        onActivated: {
            shell.model.tabIndex = 0;
            shell.model.newItem();
        }
    }
    Shortcut {
        sequences: ["Ctrl+F"]
        onActivated: shell.currentTab().searchField.forceActiveFocus()
    }
    Shortcut {
        sequences: ["F5", "Ctrl+R"]
        onActivated: shell.model.tabIndex === 1 ? shell.model.tasksTab.refreshDetached() : shell.model.notesTab.refreshDetached()
    }
    Shortcut {
        sequences: ["Ctrl+Z"]
        enabled: shell.model.undoMessage.visible
        onActivated: shell.model.undoMessage.undo()
    }
}
