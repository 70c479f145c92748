import QtQuick
import QtQuick.Controls

// The application-wide navigator. On every page change the keyboard focus leaves
// the page that went and lands in the page that now shows.
StackView {
    id: navigator
    objectName: "navigator"

    onCurrentItemChanged: {
        if (currentItem)
            currentItem.forceActiveFocus();
    }
}
