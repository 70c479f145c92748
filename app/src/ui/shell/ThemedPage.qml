import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The dark look every root screen starts from: Material dark with the theme's
// colours and font. Pages inside inherit it; the sign-in screens set their own.
Page {
    required property var theme

    Material.theme: Material.Dark
    Material.accent: theme.accent
    Material.background: theme.background
    Material.foreground: theme.text
    font.family: theme.fontFamily
}
