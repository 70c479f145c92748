import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A collection selector followed by a search field with its hint; "Clear" empties it.
RowLayout {
    id: bar

    property alias selector: selectorSlot.data
    property alias searchField: field
    property string hint
    signal searchChanged(string text)

    spacing: 8

    Item {
        id: selectorSlot
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
    TextField {
        id: field
        objectName: bar.objectName + "Field"
        Layout.fillWidth: true
        placeholderText: "\u2315  " + bar.hint
        Accessible.name: bar.hint
        onTextChanged: bar.searchChanged(text)
    }
    ToolButton {
        objectName: bar.objectName + "Clear"
        visible: field.text.length > 0
        text: qsTr("Clear")
        Accessible.name: text
        onClicked: field.clear()
    }
}
