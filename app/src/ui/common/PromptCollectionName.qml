import QtQuick
import QtQuick.Controls
import Ketravo.Ui.Common

// Asks for a notebook or list name. `accepted(name)` carries the trimmed name only when it
// is not empty and differs from the initial value; Enter closes only then.
Dialog {
    id: prompt
    objectName: "collectionNamePrompt"

    property string initialValue
    property bool hasInitialValue: false
    signal nameChosen(string name)

    function ask(titleText, initial) {
        prompt.title = titleText;
        prompt.hasInitialValue = initial !== undefined && initial !== null;
        prompt.initialValue = prompt.hasInitialValue ? initial : "";
        field.text = prompt.initialValue;
        prompt.open();
        field.forceActiveFocus();
    }

    function finish() {
        const name = CollectionNames.result(field.text, prompt.initialValue, prompt.hasInitialValue);
        prompt.close();
        if (name.length > 0)
            prompt.nameChosen(name);
    }

    modal: true
    anchors.centerIn: Overlay.overlay
    width: 320

    TextField {
        id: field
        objectName: "collectionNameField"
        width: parent.width
        placeholderText: qsTr("Name")
        Accessible.name: qsTr("Name")
        Keys.onReturnPressed: {
            if (CollectionNames.result(field.text, prompt.initialValue, prompt.hasInitialValue).length > 0)
                prompt.finish();
        }
    }

    footer: DialogButtonBox {
        Button {
            objectName: "collectionNameCancel"
            text: qsTr("Cancel")
            flat: true
            Accessible.name: text
            onClicked: prompt.close()
        }
        Button {
            objectName: "collectionNameConfirm"
            text: CollectionNames.confirmLabel(prompt.hasInitialValue)
            Accessible.name: text
            onClicked: prompt.finish()
        }
    }
}
