import QtQuick
import QtQuick.Controls

// An obscured password input with a visibility toggle.
TextField {
    id: field

    property bool shown: false

    echoMode: shown ? TextInput.Normal : TextInput.Password
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    rightPadding: toggle.width + 8
    selectByMouse: true

    ToolButton {
        id: toggle
        objectName: "passwordVisibilityToggle"
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        focusPolicy: Qt.TabFocus
        readonly property string tip: field.shown ? qsTr("Hide password") : qsTr("Show password")
        Accessible.name: tip
        ToolTip.text: tip
        ToolTip.visible: hovered
        ToolTip.delay: 500
        contentItem: GlyphIcon {
            name: field.shown ? "eyeOff" : "eye"
            color: SignInLook.mutedText
            size: 18
        }
        onClicked: field.shown = !field.shown
    }
}
