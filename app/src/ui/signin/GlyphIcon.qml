import QtQuick

// A small icon by name: "check", "organisation", "organisationOff", "error", "back",
// "face", "lock", "shield", "eye", "eyeOff" as symbol glyphs, "fingerprint" painted.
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

    Canvas {
        id: fingerprint
        anchors.fill: parent
        visible: icon.name === "fingerprint"
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            ctx.strokeStyle = icon.color;
            ctx.lineWidth = Math.max(1.5, icon.size / 14);
            ctx.lineCap = "round";
            const cx = width / 2;
            const cy = height * 0.55;
            for (let ring = 1; ring <= 4; ++ring) {
                const r = ring * icon.size / 9;
                ctx.beginPath();
                ctx.arc(cx, cy, r, Math.PI * 1.05, Math.PI * (ring % 2 ? 2.1 : 1.9));
                ctx.stroke();
            }
            ctx.beginPath();
            ctx.moveTo(cx, cy);
            ctx.lineTo(cx, cy + icon.size * 0.3);
            ctx.stroke();
        }
        Connections {
            target: icon
            function onColorChanged() { fingerprint.requestPaint(); }
            function onNameChanged() { fingerprint.requestPaint(); }
        }
    }
}
