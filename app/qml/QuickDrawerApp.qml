import QtQuick.Controls
import QtQuick.Controls.Material

// Root screen of the quick drawer panel.
Page {
    objectName: "quickDrawerApp"

    required property var theme

    Material.theme: Material.Dark
    Material.accent: theme.accent
    Material.background: theme.background
    Material.foreground: theme.text
    font.family: theme.fontFamily
}
