import QtQuick
import QtQuick.Controls

// Full-width outlined white button, 48 high, with an 18 by 18 provider mark at the
// start and the label centred. `provider` is "google", "microsoft" or "sso".
Button {
    id: button

    property string provider

    implicitHeight: 48
    topInset: 0
    bottomInset: 0
    Accessible.name: text
    Keys.onReturnPressed: button.clicked()
    Keys.onEnterPressed: button.clicked()

    background: Rectangle {
        radius: SignInLook.radius
        color: button.down ? "#F1F5F9" : SignInLook.card
        border.color: button.visualFocus ? SignInLook.accent : SignInLook.border
        border.width: button.visualFocus ? 2 : 1
        opacity: button.enabled ? 1 : 0.55
    }

    contentItem: Item {
        implicitHeight: 24
        opacity: button.enabled ? 1 : 0.55
        Loader {
            anchors.left: parent.left
            anchors.leftMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            sourceComponent: button.provider === "google" ? googleMark
                           : button.provider === "microsoft" ? microsoftMark : shieldMark
        }
        Label {
            anchors.centerIn: parent
            text: button.text
            color: SignInLook.text
            font.weight: Font.Medium
            font.pixelSize: 15
        }
    }

    Component {
        id: googleMark
        GoogleMark {}
    }
    Component {
        id: microsoftMark
        MicrosoftMark {}
    }
    Component {
        id: shieldMark
        GlyphIcon {
            name: "shield"
            size: 18
        }
    }
}
