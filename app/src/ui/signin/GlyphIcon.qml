import QtQuick

// A small icon by name: "check", "organisation", "organisationOff", "error", "back",
// "face", "lock", "shield", "eye", "eyeOff" as symbol glyphs, "fingerprint" drawn as rings.
Item {
    id: icon

    property string name
    property color color: SignInLook.text
    property real size: 20

    implicitWidth: size
    implicitHeight: size

    readonly property var glyphs: ({
        "check": "\u2714",
        "organisation": "\u{1F3E2}",
        "organisationOff": "\u{1F3E2}",
        "error": "\u26A0",
        "back": "\u2190",
        "face": "\u263A",
        "lock": "\u{1F512}",
        "shield": "\u{1F6E1}",
        "eye": "\u{1F441}",
        "eyeOff": "\u{1F441}"
    })

    Text {
        anchors.centerIn: parent
        visible: icon.name !== "fingerprint"
        text: icon.glyphs[icon.name] || ""
        color: icon.color
        font.family: "Symbola"
        font.pixelSize: icon.size
    }

    // The crossed-out variants share their glyph and get a stroke across.
    Rectangle {
        visible: icon.name === "organisationOff" || icon.name === "eyeOff"
        anchors.centerIn: parent
        width: icon.size * 1.2
        height: Math.max(2, icon.size / 10)
        rotation: -45
        color: icon.color
    }

    // Concentric open rings: a fingerprint.
    Item {
        anchors.fill: parent
        visible: icon.name === "fingerprint"
        clip: true
        Repeater {
            model: 4
            Rectangle {
                required property int index
                readonly property real diameter: icon.size * (0.25 + index * 0.25)
                x: (icon.size - diameter) / 2
                y: icon.size * 0.58 - diameter / 2
                width: diameter
                height: diameter * 1.15
                radius: width / 2
                color: "transparent"
                border.width: Math.max(1.5, icon.size / 14)
                border.color: icon.color
            }
        }
    }
}
