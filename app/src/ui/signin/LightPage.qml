import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// A page in the light look; every sign-in screen is one.
Page {
    Material.theme: Material.Light
    Material.accent: SignInLook.accent
    Material.foreground: SignInLook.text
    Material.background: SignInLook.page

    background: Rectangle {
        color: SignInLook.page
    }
}
