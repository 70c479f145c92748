import QtQuick

// The Google mark: a letter G painted in the provider's four colours.
Canvas {
    implicitWidth: 18
    implicitHeight: 18
    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const c = width / 2;
        const r = width * 0.36;
        ctx.lineWidth = width * 0.2;
        const arcs = [["#EA4335", 1.2, 1.75], ["#FBBC05", 0.8, 1.2], ["#34A853", 0.25, 0.8], ["#4285F4", -0.05, 0.25]];
        for (const [colour, from, to] of arcs) {
            ctx.strokeStyle = colour;
            ctx.beginPath();
            ctx.arc(c, c, r, Math.PI * from, Math.PI * to);
            ctx.stroke();
        }
        ctx.fillStyle = "#4285F4";
        ctx.fillRect(c, c - ctx.lineWidth / 2, r + ctx.lineWidth / 2, ctx.lineWidth);
    }
}
