import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Signin

// One card per workspace; choosing one switches to it. Pushed from the account
// page the screen closes itself after the choice; as the gate's screen it goes
// when the session is complete.
LightPage {
    id: screen
    objectName: "workspacePickerScreen"

    required property AuthController controller
    property string explanation

    title: qsTr("Choose a workspace")

    WorkspacePickerViewModel {
        id: picker
        controller: screen.controller
    }

    function choose(index) {
        picker.startSelect(index).then(function () {
            if (screen.StackView.view && screen.StackView.index > 0)
                screen.StackView.view.pop();
        });
    }

    header: Rectangle {
        implicitHeight: 56
        color: SignInLook.card
        border.color: SignInLook.border
        Label {
            objectName: "pickerTitle"
            anchors.centerIn: parent
            text: screen.title
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(520, scroll.availableWidth - 32)
            x: (scroll.availableWidth - width) / 2
            spacing: 12

            Item {
                Layout.preferredHeight: 12
            }
            Label {
                objectName: "pickerExplanation"
                visible: screen.explanation !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: screen.explanation
                color: SignInLook.mutedText
            }
            Label {
                objectName: "pickerError"
                visible: text !== ""
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: screen.controller.error
                color: SignInLook.error
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 12
                // Cards are disabled while the controller is busy.
                enabled: !screen.controller.busy

                Repeater {
                    model: picker.cards
                    delegate: WorkspaceCard {
                        Layout.fillWidth: true
                    }
                    onItemAdded: function (index, item) {
                        item.clicked.connect(function () { screen.choose(index); });
                    }
                }
            }
        }
    }
}
