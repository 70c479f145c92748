import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Common

// Asks once whether recordings may go to cloud AI services. A click beside it or Escape
// does not close it: only the two choices do.
Dialog {
    id: dialog
    objectName: "voiceAiConsentDialog"

    required property VoiceAiConsentDialogModel model

    title: qsTr("Voice transcription & AI summaries")
    modal: true
    closePolicy: Popup.NoAutoClose
    Connections {
        target: dialog.model
        function onOpenChanged() {
            if (dialog.model.open)
                dialog.open();
            else
                dialog.close();
        }
    }
    anchors.centerIn: Overlay.overlay
    width: Math.min(460, Overlay.overlay ? Overlay.overlay.width - 32 : 460)

    ScrollView {
        anchors.fill: parent
        contentWidth: availableWidth
        implicitHeight: Math.min(column.implicitHeight, 320)

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 12
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "To turn a voice note into a transcript and an AI summary, the recording is sent to Ketravo’s servers, which pass it to trusted third-party AI providers — for example Deepgram or AssemblyAI for transcription, and Anthropic or OpenAI for the summary."
            }
            Label {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "Prefer not to? Choose “On-device only” — Ketravo will still transcribe your recording using its built-in on-device model, right on your device, but you won’t get an AI-generated summary."
            }
            RowLayout {
                Button {
                    objectName: "privacyPolicyLink"
                    flat: true
                    text: qsTr("Privacy Policy")
                    Accessible.name: text
                    onClicked: dialog.model.openPrivacyPolicy()
                }
                Button {
                    objectName: "subprocessorsLink"
                    flat: true
                    text: qsTr("Subprocessors")
                    Accessible.name: text
                    onClicked: dialog.model.openSubprocessors()
                }
            }
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "onDeviceOnlyButton"
            text: qsTr("On-device only")
            enabled: !dialog.model.busy
            Accessible.name: text
            onClicked: dialog.model.chooseOnDevice()
        }
        Button {
            objectName: "useCloudAiButton"
            text: qsTr("Use cloud AI")
            highlighted: true
            enabled: !dialog.model.busy
            Accessible.name: text
            onClicked: dialog.model.chooseCloud()
        }
    }
}
