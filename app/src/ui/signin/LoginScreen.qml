import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Ketravo.Ui.Signin

// Sign-in in three stages: e-mail (with the provider buttons), password (or the
// single sign-on the workspace requires), and the second factor. Return submits
// the stage, Escape goes one stage back.
LightPage {
    id: screen
    objectName: "loginScreen"

    required property AuthController controller

    readonly property bool busy: screen.controller.busy

    LoginViewModel {
        id: login
        controller: screen.controller
        onPasswordFocusRequested: passwordField.forceActiveFocus()
        onStageChanged: screen.focusStage()
    }

    function focusStage() {
        if (login.stage === LoginViewModel.Email) {
            emailField.forceActiveFocus();
        } else if (login.stage === LoginViewModel.Mfa) {
            codeField.forceActiveFocus();
        }
    }

    Component.onCompleted: focusStage()
    Keys.onEscapePressed: login.back()

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: Math.min(440, scroll.availableWidth - 32)
            x: (scroll.availableWidth - width) / 2
            spacing: 24

            Item {
                Layout.preferredHeight: 24
            }
            Wordmark {
                objectName: "wordmark"
                Layout.alignment: Qt.AlignHCenter
            }
            LoginCard {
                Layout.fillWidth: true

                ColumnLayout {
                    width: parent.width
                    spacing: 0

                    ColumnLayout {
                        objectName: "emailStage"
                        visible: login.stage === LoginViewModel.Email
                        Layout.fillWidth: true
                        spacing: 14

                        Label {
                            objectName: "emailHeading"
                            text: qsTr("Welcome back")
                            font.pixelSize: 24
                            font.weight: Font.Bold
                        }
                        Label {
                            Layout.topMargin: -8
                            text: qsTr("Sign in to your Ketravo workspace")
                            color: SignInLook.mutedText
                        }
                        SsoButton {
                            objectName: "googleButton"
                            Layout.fillWidth: true
                            Layout.topMargin: 6
                            text: qsTr("Continue with Google")
                            provider: "google"
                            enabled: !screen.busy && !login.checkingSso
                            onClicked: login.startProvider("google")
                        }
                        SsoButton {
                            objectName: "microsoftButton"
                            Layout.fillWidth: true
                            text: qsTr("Continue with Microsoft")
                            provider: "microsoft"
                            enabled: !screen.busy && !login.checkingSso
                            onClicked: login.startProvider("microsoft")
                        }
                        DividerLabel {
                            Layout.fillWidth: true
                            text: qsTr("or enter your email")
                        }
                        TextField {
                            id: emailField
                            objectName: "emailField"
                            Layout.fillWidth: true
                            placeholderText: qsTr("Email")
                            Accessible.name: qsTr("Email")
                            inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            selectByMouse: true
                            text: login.email
                            onTextEdited: login.email = text
                            onAccepted: login.startContinue()
                        }
                        ErrorBanner {
                            objectName: "emailError"
                            Layout.fillWidth: true
                            message: screen.controller.error
                        }
                        PrimaryButton {
                            objectName: "continueButton"
                            Layout.fillWidth: true
                            text: qsTr("Continue")
                            loading: screen.busy || login.checkingSso
                            onClicked: login.startContinue()
                        }
                    }

                    ColumnLayout {
                        objectName: "passwordStage"
                        visible: login.stage === LoginViewModel.Password
                        Layout.fillWidth: true
                        spacing: 14

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            ToolButton {
                                objectName: "passwordBackButton"
                                Accessible.name: qsTr("Back")
                                enabled: !screen.busy
                                contentItem: GlyphIcon {
                                    name: "back"
                                    color: parent.enabled ? SignInLook.text : SignInLook.disabled
                                }
                                onClicked: login.back()
                            }
                            Label {
                                objectName: "enteredEmail"
                                Layout.fillWidth: true
                                text: login.enteredEmail
                                font.bold: true
                                elide: Text.ElideRight
                            }
                        }
                        Label {
                            objectName: "ssoRequiredText"
                            visible: login.requiresSso
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            text: qsTr("This workspace requires single sign-on.")
                        }
                        SsoButton {
                            objectName: "requiredSsoButton"
                            visible: login.requiresSso
                            Layout.fillWidth: true
                            text: login.ssoButtonLabel
                            provider: login.ssoProvider
                            enabled: !screen.busy
                            onClicked: login.startSso()
                        }
                        Label {
                            visible: !login.requiresSso
                            text: qsTr("Password")
                            font.weight: Font.DemiBold
                        }
                        PasswordField {
                            id: passwordField
                            objectName: "passwordField"
                            visible: !login.requiresSso
                            Layout.fillWidth: true
                            placeholderText: "••••••••"
                            Accessible.name: qsTr("Password")
                            text: login.password
                            onTextEdited: login.password = text
                            onAccepted: login.startSignIn()
                        }
                        ErrorBanner {
                            objectName: "passwordError"
                            visible: !login.requiresSso && message !== ""
                            Layout.fillWidth: true
                            message: screen.controller.error
                        }
                        PrimaryButton {
                            objectName: "signInButton"
                            visible: !login.requiresSso
                            Layout.fillWidth: true
                            text: qsTr("Sign in")
                            loading: screen.busy
                            onClicked: login.startSignIn()
                        }
                        DividerLabel {
                            visible: login.offersSso
                            Layout.fillWidth: true
                            text: qsTr("or")
                        }
                        SsoButton {
                            objectName: "availableSsoButton"
                            visible: login.offersSso
                            Layout.fillWidth: true
                            text: login.ssoButtonLabel
                            provider: login.ssoProvider
                            enabled: !screen.busy
                            onClicked: login.startSso()
                        }
                    }

                    ColumnLayout {
                        objectName: "mfaStage"
                        visible: login.stage === LoginViewModel.Mfa
                        Layout.fillWidth: true
                        spacing: 14

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 6
                            ToolButton {
                                objectName: "mfaBackButton"
                                Accessible.name: qsTr("Back")
                                enabled: !screen.busy
                                contentItem: GlyphIcon {
                                    name: "back"
                                    color: parent.enabled ? SignInLook.text : SignInLook.disabled
                                }
                                onClicked: login.back()
                            }
                            Label {
                                objectName: "mfaTitle"
                                Layout.fillWidth: true
                                text: qsTr("Verify it's you")
                                font.pixelSize: 22
                                font.weight: Font.Bold
                            }
                        }
                        Label {
                            objectName: "mfaSubText"
                            Layout.fillWidth: true
                            wrapMode: Text.Wrap
                            color: SignInLook.mutedText
                            text: login.mfaSubText
                        }
                        TextField {
                            id: codeField
                            objectName: "codeField"
                            Layout.fillWidth: true
                            placeholderText: "123456"
                            Accessible.name: qsTr("One-time code")
                            inputMethodHints: Qt.ImhDigitsOnly
                            validator: RegularExpressionValidator {
                                regularExpression: /[0-9]{0,6}/
                            }
                            maximumLength: 6
                            font.letterSpacing: 4
                            text: login.code
                            onTextEdited: login.code = text
                            onAccepted: login.startVerify()
                        }
                        ErrorBanner {
                            objectName: "mfaError"
                            Layout.fillWidth: true
                            message: screen.controller.error
                        }
                        PrimaryButton {
                            objectName: "verifyButton"
                            Layout.fillWidth: true
                            text: qsTr("Verify")
                            loading: screen.busy
                            onClicked: login.startVerify()
                        }
                        RowLayout {
                            visible: login.offersNewCode
                            Layout.alignment: Qt.AlignHCenter
                            spacing: 0
                            Label {
                                text: qsTr("Didn't get the code? ")
                                color: SignInLook.mutedText
                                font.pixelSize: 13
                            }
                            TextLink {
                                objectName: "sendNewCodeLink"
                                text: qsTr("Send new code")
                                enabled: !screen.busy
                                onClicked: login.startSendNewCode()
                            }
                        }
                        TextLink {
                            objectName: "emailInsteadLink"
                            visible: login.offersEmailInstead
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("Verify with email instead")
                            enabled: !screen.busy
                            onClicked: login.startVerifyWithEmail()
                        }
                    }
                }
            }
            Item {
                Layout.preferredHeight: 24
            }
        }
    }
}
