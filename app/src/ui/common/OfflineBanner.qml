import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Common

// Shown while the last connectivity report says offline; nothing before the first one.
Pane {
    id: banner
    objectName: "offlineBanner"

    required property OfflineBannerModel model

    visible: banner.model.visible
    padding: 10
    Accessible.role: Accessible.AlertMessage
    Accessible.name: banner.model.text
    background: Rectangle { color: "#3a2f12" }

    RowLayout {
        anchors.fill: parent
        spacing: 10
        Label {
            text: "\u2601\u20e0"
            font.pixelSize: 18
            color: "#f5c15b"
            Accessible.ignored: true
        }
        Label {
            objectName: "offlineBannerText"
            Layout.fillWidth: true
            text: banner.model.text
            wrapMode: Text.WordWrap
            color: "#f8e3b0"
        }
    }
}
