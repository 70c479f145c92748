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

    // The picker's own list, when it is not the controller's pending one.
    readonly property alias viewModel: picker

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
            Repeater {
                model: picker.cards
                delegate: ItemDelegate {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "workspaceCard" + index
                    Layout.fillWidth: true
                    implicitHeight: 68
                    enabled: !screen.controller.busy
                    Accessible.name: modelData.name
                    Accessible.description: modelData.subtitle
                    Keys.onReturnPressed: card.clicked()
                    Keys.onEnterPressed: card.clicked()
                    background: Rectangle {
                        radius: 12
                        color: card.down ? "#EEF2FF" : SignInLook.card
                        border.color: card.visualFocus ? SignInLook.accent : SignInLook.border
                        border.width: card.visualFocus ? 2 : 1
                        opacity: card.enabled ? 1 : 0.6
                    }
                    contentItem: RowLayout {
                        spacing: 14
                        GlyphIcon {
                            name: card.modelData.current ? "check" : "organisation"
                            color: card.modelData.current ? SignInLook.success : SignInLook.mutedText
                            size: 22
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                text: card.modelData.name
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                            }
                            Label {
                                objectName: "workspaceSubtitle" + card.index
                                Layout.fillWidth: true
                                text: card.modelData.subtitle
                                color: SignInLook.mutedText
                                font.pixelSize: 13
                                elide: Text.ElideRight
                            }
                        }
                    }
                    onClicked: screen.choose(index)
                }
            }
        }
    }
}
