pragma Singleton
import QtQuick

// The light look of the screens before the main window: light page, white card,
// the application's accent blue for buttons and links.
QtObject {
    readonly property color page: "#F4F6FA"
    readonly property color card: "#FFFFFF"
    readonly property color border: "#E2E8F0"
    readonly property color accent: "#2F6BFF"
    readonly property color text: "#0F172A"
    readonly property color mutedText: "#64748B"
    readonly property color disabled: "#A0AEC0"
    readonly property color error: "#DC2626"
    readonly property color errorTint: "#FEF2F2"
    readonly property color success: "#16A34A"
    readonly property int radius: 10
}
