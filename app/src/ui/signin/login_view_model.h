#pragma once
// The login screen's logic: which of its three stages shows (email, password,
// second factor), the single-sign-on decision for the entered address, and the
// automatic submission of a complete one-time code. Every action goes to the
// AuthController; its error is what the stages show.
//
// The stage follows the user and the controller: a challenge opens the code
// stage with an empty code, and a challenge that ends without a session goes
// back to the password stage. A code is submitted by itself once, when its sixth
// digit arrives; after a failed check a corrected code needs "Verify".

#include "auth/auth_controller.h"
#include "core/lifetime.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QPointer>
#include <QtQmlIntegration>
#include <optional>

namespace ketravo {

class LoginViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ketravo::AuthController* controller READ controller WRITE setController NOTIFY
                   controllerChanged REQUIRED)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString enteredEmail READ enteredEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool checkingSso READ checkingSso NOTIFY ssoChanged)
    Q_PROPERTY(bool requiresSso READ requiresSso NOTIFY ssoChanged)
    Q_PROPERTY(bool offersSso READ offersSso NOTIFY ssoChanged)
    Q_PROPERTY(QString ssoProvider READ ssoProvider NOTIFY ssoChanged)
    Q_PROPERTY(QString ssoButtonLabel READ ssoButtonLabel NOTIFY ssoChanged)
    Q_PROPERTY(QString mfaSubText READ mfaSubText NOTIFY challengeChanged)
    Q_PROPERTY(bool offersNewCode READ offersNewCode NOTIFY challengeChanged)
    Q_PROPERTY(bool offersEmailInstead READ offersEmailInstead NOTIFY challengeChanged)
    Q_PROPERTY(bool autoSubmitted READ autoSubmitted NOTIFY codeChanged)

public:
    enum class Stage
    {
        Email,
        Password,
        Mfa,
    };
    Q_ENUM(Stage)

    explicit LoginViewModel(QObject* parent = nullptr);

    AuthController* controller() const { return _controller; }
    void setController(AuthController* controller);

    Stage stage() const { return _stage; }
    const QString& email() const { return _email; }
    void setEmail(const QString& email);
    QString enteredEmail() const { return _email.trimmed(); }
    const QString& password() const { return _password; }
    void setPassword(const QString& password);
    const QString& code() const { return _code; }
    // Keeps the digits, at most six; the sixth submits the code when nothing was
    // submitted by itself since the stage opened.
    void setCode(const QString& code);
    bool checkingSso() const { return _checkingSso; }
    bool requiresSso() const;
    bool offersSso() const;
    // "google", "microsoft" or "sso"; empty when the check named none.
    QString ssoProvider() const;
    // "Continue with Google" and so on; empty when the check named no provider.
    QString ssoButtonLabel() const;
    QString mfaSubText() const;
    bool offersNewCode() const;
    bool offersEmailInstead() const;
    bool autoSubmitted() const { return _autoSubmitted; }

    // "Continue": an address with "@" is checked for single sign-on and the
    // password stage opens; a workspace that requires single sign-on starts it.
    QCoro::Task<void> continueWithEmail();
    QCoro::Task<void> signIn();
    QCoro::Task<void> verify();
    QCoro::Task<void> sendNewCode();
    QCoro::Task<void> verifyWithEmailInstead();
    // A provider button of the email stage: no workspace is named.
    QCoro::Task<void> continueWithProvider(OAuthProvider provider);
    // The provider button of the password stage: the checked workspace is named.
    QCoro::Task<void> continueWithSso();
    // The back arrow and Escape: one stage back; leaving the code stage ends the challenge.
    void goBack();

    Q_INVOKABLE QCoro::QmlTask startContinue() { return continueWithEmail(); }
    Q_INVOKABLE QCoro::QmlTask startSignIn() { return signIn(); }
    Q_INVOKABLE QCoro::QmlTask startVerify() { return verify(); }
    Q_INVOKABLE QCoro::QmlTask startSendNewCode() { return sendNewCode(); }
    Q_INVOKABLE QCoro::QmlTask startVerifyWithEmail() { return verifyWithEmailInstead(); }
    // "google" or "microsoft".
    Q_INVOKABLE QCoro::QmlTask startProvider(const QString& provider);
    Q_INVOKABLE QCoro::QmlTask startSso() { return continueWithSso(); }
    Q_INVOKABLE void back() { goBack(); }

signals:
    void controllerChanged();
    void stageChanged();
    void emailChanged();
    void passwordChanged();
    void codeChanged();
    void ssoChanged();
    void challengeChanged();
    // The password stage opened without single sign-on: the password input takes the keys.
    void passwordFocusRequested();

private:
    void _onAuthChanged();
    void _setStage(Stage stage);
    void _clearCode();
    // Runs a code operation; when it leaves no error the code starts over.
    QCoro::Task<void> _renewCode(QCoro::Task<void> operation);

    QPointer<AuthController> _controller;
    Stage _stage = Stage::Email;
    QString _email;
    QString _password;
    QString _code;
    bool _checkingSso = false;
    std::optional<SsoCheckResult> _ssoResult;
    bool _autoSubmitted = false;

    Lifetime _lifetime{"LoginViewModel"};
};

} // namespace ketravo
