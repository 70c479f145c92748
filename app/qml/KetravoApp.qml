import QtQuick.Controls
import QtQuick.Controls.Material
import Ketravo.App

// Root screen of the main window.
Page {
    id: root
    objectName: "ketravoApp"

    required property var theme
    required property var shareSheet

    Material.theme: Material.Dark
    Material.accent: theme.accent
    Material.background: theme.background
    Material.foreground: theme.text
    font.family: theme.fontFamily

    SplashPage {
        anchors.fill: parent
    }

    ShareDialog {
        shareSheet: root.shareSheet
    }
}
