/*
 * Drives the login stages from two sides: user actions start controller operations, and the
 * controller's changed signal moves the stage into or out of the second factor. The single sign-on
 * result of the last address check is shared by the label getters and the provider sign-in, and is
 * dropped when a new check starts or the user returns to the email stage. Coroutines that touch
 * members after a wait first check through a lifetime watch that this object still exists.
 */
#include "ui/signin/login_view_model.h"

#include "core/detached_task.h"
#include "ui/signin/signin_texts.h"

#include <QDebug>

namespace ketravo {

namespace {

const QString component = QStringLiteral("LoginScreen");
constexpr qsizetype codeLength = 6;

// Gives startProvider a finished task to return, so QML gets the same kind of result when there is
// nothing to start.
QCoro::Task<void> nothingToDo()
{
    co_return;
}

} // namespace

LoginViewModel::LoginViewModel(QObject* parent)
    : QObject(parent)
{}

void LoginViewModel::setController(AuthController* controller)
{
    if (_controller == controller) {
        return;
    }
    if (_controller) {
        disconnect(_controller, nullptr, this, nullptr);
    }
    _controller = controller;
    if (_controller) {
        connect(_controller, &AuthController::changed, this, &LoginViewModel::_onAuthChanged);
    }
    // All properties that read the controller are announced again, and _onAuthChanged then adopts
    // a challenge that is already running.
    emit controllerChanged();
    emit challengeChanged();
    _onAuthChanged();
}

void LoginViewModel::setEmail(const QString& email)
{
    if (_email != email) {
        _email = email;
        emit emailChanged();
    }
}

void LoginViewModel::setPassword(const QString& password)
{
    if (_password != password) {
        _password = password;
        emit passwordChanged();
    }
}

// Filters before comparing: a pasted "12 34-5678" is stored as "123456", and input that filters to
// the stored code emits nothing.
void LoginViewModel::setCode(const QString& code)
{
    QString digits;
    for (const QChar c : code) {
        if (c.isDigit() && digits.size() < codeLength) {
            digits += c;
        }
    }
    if (digits == _code) {
        return;
    }
    _code = digits;
    emit codeChanged();
    if (_code.size() >= codeLength && !_autoSubmitted) {
        // Raised before verify starts, and lowered only by _clearCode. Deleting a digit and typing
        // another therefore does not submit a second time.
        _autoSubmitted = true;
        // autoSubmitted shares this signal with the code, so it goes out again once the flag has
        // changed.
        emit codeChanged();
        startDetached(verify(), component, QStringLiteral("automatic code submission"));
    }
}

bool LoginViewModel::requiresSso() const
{
    // The provider is part of the condition because continueWithEmail dereferences it on the
    // strength of this answer. A result that requires single sign-on but names no provider makes
    // both this and offersSso false, which leaves the password path.
    return _ssoResult && _ssoResult->requireSso && _ssoResult->provider;
}

bool LoginViewModel::offersSso() const
{
    return _ssoResult && !requiresSso() && _ssoResult->ssoAvailable && _ssoResult->provider;
}

QString LoginViewModel::ssoProvider() const
{
    return _ssoResult && _ssoResult->provider ? oauthProviderName(*_ssoResult->provider)
                                              : QString();
}

QString LoginViewModel::ssoButtonLabel() const
{
    return _ssoResult && _ssoResult->provider
               ? QStringLiteral("Continue with ") + ssoProviderLabel(*_ssoResult->provider)
               : QString();
}

QString LoginViewModel::mfaSubText() const
{
    return _controller ? ketravo::mfaSubText(_controller->mfaMethod(), _controller->mfaHint())
                       : QString();
}

bool LoginViewModel::offersNewCode() const
{
    return _controller && ketravo::offersNewCode(_controller->mfaMethod());
}

bool LoginViewModel::offersEmailInstead() const
{
    return _controller && ketravo::offersEmailInstead(_controller->mfaMethod());
}

QCoro::Task<void> LoginViewModel::continueWithEmail()
{
    const Lifetime::Watch alive = _lifetime.watch();
    const QString address = enteredEmail();
    if (!_controller || !address.contains(QLatin1Char('@'))) {
        co_return;
    }
    // The old result goes before the wait, so the buttons do not describe the previous address
    // while the new one is checked.
    _checkingSso = true;
    _ssoResult.reset();
    emit ssoChanged();
    QCoro::Task<std::optional<SsoCheckResult>> checking = _controller->checkSso(address);
    std::optional<SsoCheckResult> result = co_await std::move(checking);
    // Either may be gone after the wait. alive has to be tested first, because _controller is
    // itself a member of this object.
    if (!alive || !_controller) {
        co_return;
    }
    _checkingSso = false;
    _ssoResult = std::move(result);
    emit ssoChanged();
    // Opens even when single sign-on is required, so the password stage is already behind the
    // provider sign-in. A check that gave no result also lands here and continues with the
    // password.
    _setStage(Stage::Password);
    if (requiresSso()) {
        QCoro::Task<void> signingIn =
            _controller->signInWithOAuth(*_ssoResult->provider, _ssoResult->accountUuid);
        co_await std::move(signingIn);
        co_return;
    }
    emit passwordFocusRequested();
}

QCoro::Task<void> LoginViewModel::signIn()
{
    if (!_controller) {
        co_return;
    }
    // The address goes out trimmed, the password exactly as typed.
    QCoro::Task<void> signingIn = _controller->login(enteredEmail(), _password);
    co_await std::move(signingIn);
}

QCoro::Task<void> LoginViewModel::verify()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> verifying = _controller->submitMfa(_code.trimmed());
    co_await std::move(verifying);
}

QCoro::Task<void> LoginViewModel::sendNewCode()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> renewing = _renewCode(_controller->resendMfa());
    co_await std::move(renewing);
}

QCoro::Task<void> LoginViewModel::verifyWithEmailInstead()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> renewing = _renewCode(_controller->switchMfaToEmail());
    co_await std::move(renewing);
}

QCoro::Task<void> LoginViewModel::continueWithProvider(OAuthProvider provider)
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> signingIn = _controller->signInWithOAuth(provider, std::nullopt);
    co_await std::move(signingIn);
}

QCoro::Task<void> LoginViewModel::continueWithSso()
{
    if (!_controller || !_ssoResult || !_ssoResult->provider) {
        co_return;
    }
    QCoro::Task<void> signingIn =
        _controller->signInWithOAuth(*_ssoResult->provider, _ssoResult->accountUuid);
    co_await std::move(signingIn);
}

QCoro::QmlTask LoginViewModel::startProvider(const QString& provider)
{
    const std::optional<OAuthProvider> known = oauthProviderFromWire(provider);
    if (!known) {
        qWarning().noquote() << QStringLiteral("[LoginScreen] unknown provider ") + provider;
        return nothingToDo();
    }
    return continueWithProvider(*known);
}

void LoginViewModel::goBack()
{
    switch (_stage) {
    case Stage::Email:
        return;
    case Stage::Password:
        _ssoResult.reset();
        emit ssoChanged();
        _setStage(Stage::Email);
        return;
    case Stage::Mfa:
        // The stage must change before the challenge is cancelled. If it were still Mfa when the
        // controller reports unauthenticated, _onAuthChanged would choose Password instead of
        // Email.
        _setStage(Stage::Email);
        if (_controller) {
            _controller->cancelMfa();
        }
        return;
    }
}

void LoginViewModel::_onAuthChanged()
{
    emit challengeChanged();
    if (!_controller) {
        return;
    }
    // The stage test limits this to the start of a challenge; later changes during it, such as a
    // failed check, must not wipe the typed code.
    if (_controller->status() == AuthStatus::mfaChallenge && _stage != Stage::Mfa) {
        _clearCode();
        _setStage(Stage::Mfa);
    } else if (_controller->status() == AuthStatus::unauthenticated && _stage == Stage::Mfa) {
        // Only a user still on the code stage is moved; the email, password and single sign-on
        // result stay as they were.
        _setStage(Stage::Password);
    }
}

void LoginViewModel::_setStage(Stage stage)
{
    if (_stage != stage) {
        _stage = stage;
        emit stageChanged();
    }
}

void LoginViewModel::_clearCode()
{
    _code.clear();
    _autoSubmitted = false;
    emit codeChanged();
}

QCoro::Task<void> LoginViewModel::_renewCode(QCoro::Task<void> operation)
{
    const Lifetime::Watch alive = _lifetime.watch();
    co_await std::move(operation);
    // After an error the typed code and the auto-submit flag are kept. After success both are
    // reset, so the sixth digit of the new code submits by itself again.
    if (alive && _controller && !_controller->error()) {
        _clearCode();
    }
}

} // namespace ketravo
