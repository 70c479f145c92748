import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// One workspace of the picker: a green check for the current one, an organisation
// icon otherwise; the name over the subtitle of role, guest mark and apps.
ItemDelegate {
    id: card

    required property var modelData
    required property int index

    objectName: "workspaceCard" + card.index
    implicitHeight: 68
    // Delegates take no focus by default; the cards must be reachable with Tab.
    focusPolicy: Qt.StrongFocus
    Accessible.name: card.modelData.name
    Accessible.description: card.modelData.subtitle
    Keys.onReturnPressed: card.clicked()
    Keys.onEnterPressed: card.clicked()

    background: Rectangle {
        radius: 12
        color: card.down ? "#EEF2FF" : SignInLook.card
        border.color: card.visualFocus ? SignInLook.accent : SignInLook.border
        border.width: card.visualFocus ? 2 : 1
        opacity: card.enabled ? 1 : 0.6
    }
    contentItem: RowLayout {
        spacing: 14
        GlyphIcon {
            name: card.modelData.current ? "check" : "organisation"
            color: card.modelData.current ? SignInLook.success : SignInLook.mutedText
            size: 22
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                Layout.fillWidth: true
                text: card.modelData.name
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Label {
                objectName: "workspaceSubtitle" + card.index
                Layout.fillWidth: true
                text: card.modelData.subtitle
                color: SignInLook.mutedText
                font.pixelSize: 13
                elide: Text.ElideRight
            }
        }
    }
}
