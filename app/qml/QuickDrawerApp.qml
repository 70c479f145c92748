import Ketravo.App
import Ketravo.Ui.Shell

// Root screen of the quick drawer panel.
ThemedPage {
    objectName: "quickDrawerApp"

    required property QuickDrawerServices services

    theme: services.theme
}
