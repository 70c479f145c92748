import QtQuick
import QtQuick.Controls

// The workspace picker pushed above another page, as the account page opens it.
StackView {
    id: stack

    required property var controller

    initialItem: Page {
        objectName: "pageBelow"
    }

    Component.onCompleted: stack.push("qrc:/Ketravo/Ui/Signin/WorkspacePickerScreen.qml",
                                      { controller: stack.controller })
}
