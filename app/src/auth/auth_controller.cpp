/*
 * Moves the session between its states by awaiting the repository, the sign-in helpers and the
 * biometric gate, and announces the result through changed(). Button operations hand a private
 * coroutine to _run, which sets the busy flag and the error fields around it. The sign-in paths
 * meet in _finishSignIn, which settles the user, the workspace and the enrollment offer before
 * authenticated is set. A stored session shows authenticated first and is renewed afterwards. The
 * controller can be destroyed while a coroutine is suspended, so a watch taken at the start is
 * checked after an await before members are used.
 */
#include "auth/auth_controller.h"

#include "api/api_error.h"
#include "auth/auth_log.h"
#include "auth/models/auth_record_error.h"
#include "auth/workspace_policy.h"
#include "core/detached_task.h"
#include "core/exception_text.h"

#include <QDebug>
#include <QVariantMap>
#include <stdexcept>

namespace ketravo {

namespace {

const QString component = QStringLiteral("AuthController");

void logLine(const QString& line)
{
    // The + binds tighter than <<, so prefix and line are joined first and streamed as one string;
    // noquote() keeps QDebug from putting quotes around it and escaping its characters.
    qCWarning(authControllerLog).noquote() << QStringLiteral("[AuthController] ") + line;
}

// A readable name for the failures this controller can meet; the compiler's
// type names are mangled and differ between toolchains.
QString typeNameOf(const std::exception_ptr& error)
{
    // The first matching handler wins, so derived types must stand before their bases:
    // std::invalid_argument is a std::logic_error and would be reported as LogicError if the two
    // were swapped. Types without a handler of their own get the name of their nearest listed
    // base; a std::out_of_range comes back as "LogicError". ApiException has no entry because the
    // callers catch it before they ask for a name.
    try {
        std::rethrow_exception(error);
    } catch (const OAuthCancelled&) {
        return QStringLiteral("OAuthCancelled");
    } catch (const AuthRecordError&) {
        return QStringLiteral("AuthRecordError");
    } catch (const std::invalid_argument&) {
        return QStringLiteral("InvalidArgument");
    } catch (const std::logic_error&) {
        return QStringLiteral("LogicError");
    } catch (const std::runtime_error&) {
        return QStringLiteral("RuntimeError");
    } catch (const std::bad_alloc&) {
        return QStringLiteral("OutOfMemory");
    } catch (const std::exception&) {
        return QStringLiteral("Exception");
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

} // namespace

AuthController::AuthController(AuthRepository& repository, OAuthCoordinator& oauth,
                               AppleAuthenticator& apple, BiometricAuthenticator& biometrics,
                               BiometricPreferenceStore& biometricPreference, QObject* parent)
    : QObject(parent)
    , _repository(repository)
    , _oauth(oauth)
    , _apple(apple)
    , _gate(biometrics, biometricPreference)
    , _challenge(repository)
{
    // The callback captures a bare this, so it must not stay installed longer than the controller
    // lives; the destructor takes it out again.
    _repository.setOnSessionExpired([this] { _onSessionExpired(); });
}

AuthController::~AuthController()
{
    // Runs before the members are destroyed, so an expiry can no longer reach _onSessionExpired
    // once _challenge and the other members start to go.
    _repository.setOnSessionExpired({});
}

QVariantList AuthController::pendingWorkspaceChoices() const
{
    QVariantList choices;
    // No pending choice gives an empty list, the same as a choice among zero workspaces; the
    // pendingWorkspaces() accessor keeps the two apart.
    if (_pendingWorkspaces) {
        for (const Workspace& workspace : *_pendingWorkspaces) {
            choices.append(QVariantMap{{QStringLiteral("accountUuid"), workspace.accountUuid},
                                       {QStringLiteral("name"), workspace.name}});
        }
    }
    return choices;
}

// Start-up

QCoro::Task<void> AuthController::bootstrap()
{
    // Runs outside _run, so it handles busy itself and leaves the error fields alone.
    const Lifetime::Watch alive = _lifetime.watch();
    _busy = true;
    emit changed();
    QCoro::Task<bool> checking = _repository.hasStoredSession();
    const bool stored = co_await std::move(checking);
    alive.check();
    if (stored) {
        QCoro::Task<bool> gating = _gate.isActive();
        const bool gated = co_await std::move(gating);
        alive.check();
        // A stored session is not yet proven valid here. With an active gate it waits as locked
        // and is renewed after the unlock; without one the home shell opens at once and the
        // renewal follows below.
        _status = gated ? AuthStatus::locked : AuthStatus::authenticated;
    } else {
        _status = AuthStatus::unauthenticated;
    }
    // Busy and the new status go out in a single changed(), so the screens do not see the decided
    // status while the start-up still counts as busy.
    _busy = false;
    emit changed();
    if (_status == AuthStatus::authenticated) {
        // Started without being awaited, so bootstrap finishes without waiting for the server. The
        // locked case must not start it here, since _unlockWithBiometrics does so itself.
        startDetached(_restoreInBackground(), component, QStringLiteral("background restore"));
    }
}

// Renews a session whose home shell is already on screen. The status is touched only to take the
// user away from there: to the login screen, or through _resolveWorkspaceOrGate to the picker or
// the unavailable screen. It makes no enrollment offer, which belongs to a fresh sign-in.
QCoro::Task<void> AuthController::_restoreInBackground()
{
    const Lifetime::Watch alive = _lifetime.watch();
    try {
        QCoro::Task<bool> restoring = _repository.restoreSession();
        const bool restored = co_await std::move(restoring);
        // Returns quietly when the controller is gone, because nobody awaits this coroutine's
        // result.
        if (!alive) {
            co_return;
        }
        if (!restored) {
            _setStatus(AuthStatus::unauthenticated);
            co_return;
        }
        QCoro::Task<void> loading = _loadUser();
        co_await std::move(loading);
        // _loadUser swallows every exception, also the one that would report a destroyed
        // controller, so the watch has to be checked again here.
        alive.check();
        QCoro::Task<bool> resolving = _resolveWorkspaceOrGate();
        const bool mayProceed = co_await std::move(resolving);
        alive.check();
        if (mayProceed) {
            emit changed();
        }
    } catch (const ApiException& error) {
        // Offline or a locked keychain: the user keeps working with local data.
        if (alive && !error.isTransient()) {
            _setStatus(AuthStatus::unauthenticated);
        }
    } catch (...) {
        if (alive) {
            logLine(QStringLiteral("background session restore failed unexpectedly: ") +
                    typeNameOf(std::current_exception()) + QStringLiteral(": ") +
                    exceptionText(std::current_exception()));
            _setStatus(AuthStatus::unauthenticated);
        }
    }
}

// Guarded operations

QCoro::Task<void> AuthController::_run(Action action)
{
    // Wraps one operation: clears the old error, holds busy while the action runs, and turns what
    // it throws into text for the screen. It does not rethrow, so awaiting a guarded operation
    // tells the caller nothing about success; that is read from error() and status(). The action
    // is taken by value and lives in this coroutine's frame, so its captures last until the
    // operation has ended.
    const Lifetime::Watch alive = _lifetime.watch();
    _error.reset();
    _errorCode.reset();
    _busy = true;
    emit changed();
    try {
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (const ApiException& error) {
        // With the controller gone even clearing busy would write to a destroyed object, so both
        // handlers leave before touching a member.
        if (!alive) {
            co_return;
        }
        _error = error.message();
        _errorCode = error.code();
    } catch (...) {
        if (!alive) {
            co_return;
        }
        const std::exception_ptr error = std::current_exception();
        const QString typeName = typeNameOf(error);
        const QString text = exceptionText(error);
        logLine(QStringLiteral("unexpected error: ") + typeName + QStringLiteral(": ") + text);
        // The error code stays empty here, as cleared at the start, which lets a screen tell this
        // case from a server error that carries a code. A std::invalid_argument reads "Login
        // failed: InvalidArgument — " followed by its text.
        _error = QStringLiteral("Login failed: ") + typeName + QStringLiteral(" — ") + text;
    }
    _busy = false;
    emit changed();
}

QCoro::Task<void> AuthController::login(QString email, QString password)
{
    // The lambda is not a coroutine itself: it calls _login, whose by-value parameters are copied
    // into that coroutine's own frame. The other guarded operations pass their arguments in the
    // same way.
    QCoro::Task<void> running = _run([this, email, password] { return _login(email, password); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_login(QString email, QString password)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<LoginOutcome> signingIn = _repository.login(email, password);
    const LoginOutcome outcome = co_await std::move(signingIn);
    alive.check();
    if (const MfaRequired* challenge = outcome.mfaRequired()) {
        // The challenge is opened before the status changes, because _setStatus announces at once
        // and the screens then read the method and hint from it. Busy is still true at that
        // moment; _run clears it afterwards.
        _challenge.open(*challenge);
        _setStatus(AuthStatus::mfaChallenge);
        co_return;
    }
    // The outcome is either a challenge or a success, so after the branch above success() is there
    // to be read.
    QCoro::Task<void> finishing = _finishSignIn(outcome.success()->user);
    co_await std::move(finishing);
}

QCoro::Task<void> AuthController::submitMfa(QString code)
{
    QCoro::Task<void> running = _run([this, code] { return _submitMfa(code); });
    co_await std::move(running);
}

// A rejected code leaves by exception before _finishSignIn, so _run shows the error and the status
// stays mfaChallenge for another try.
QCoro::Task<void> AuthController::_submitMfa(QString code)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<std::optional<User>> verifying = _challenge.verify(code);
    const std::optional<User> user = co_await std::move(verifying);
    alive.check();
    QCoro::Task<void> finishing = _finishSignIn(user);
    co_await std::move(finishing);
}

QCoro::Task<void> AuthController::resendMfa()
{
    QCoro::Task<void> running = _run([this] { return _resendMfa(std::nullopt); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::switchMfaToEmail()
{
    QCoro::Task<void> running = _run([this] { return _resendMfa(QStringLiteral("email")); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_resendMfa(std::optional<QString> targetMethod)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> resending = _challenge.resend(targetMethod);
    co_await std::move(resending);
    alive.check();
    // The status stays mfaChallenge, but the new challenge may carry another method or hint, and
    // those properties are refreshed only through this signal.
    emit changed();
}

// Purely local and immediate: no request is sent and busy is not touched. The challenge is closed
// before the status is announced, so the screens no longer find its method or hint.
void AuthController::cancelMfa()
{
    _challenge.close();
    _error.reset();
    _setStatus(AuthStatus::unauthenticated);
}

// Not guarded by _run: the check leaves busy and the screen's error alone, and a failure is only
// logged. No member is used after the await, so it takes no lifetime watch.
QCoro::Task<std::optional<SsoCheckResult>> AuthController::checkSso(QString email)
{
    try {
        QCoro::Task<SsoCheckResult> checking = _repository.ssoCheck(email);
        const SsoCheckResult result = co_await std::move(checking);
        co_return result;
    } catch (const ApiException& error) {
        logLine(QStringLiteral("sso-check failed: ") + error.code() + QStringLiteral(" ") +
                error.message());
    } catch (...) {
        logLine(QStringLiteral("sso-check unexpected error: ") +
                exceptionText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<void> AuthController::signInWithOAuth(OAuthProvider provider,
                                                  std::optional<QString> accountUuid)
{
    QCoro::Task<void> running =
        _run([this, provider, accountUuid] { return _signInWithOAuth(provider, accountUuid); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_signInWithOAuth(OAuthProvider provider,
                                                   std::optional<QString> accountUuid)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<std::optional<User>> signingIn = _oauth.signIn(provider, accountUuid);
    const std::optional<User> user = co_await std::move(signingIn);
    alive.check();
    QCoro::Task<void> finishing = _finishSignIn(user);
    co_await std::move(finishing);
}

QCoro::Task<void> AuthController::signInWithApple()
{
    QCoro::Task<void> running = _run([this] { return _signInWithApple(); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_signInWithApple()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<std::optional<AppleCredential>> asking = _apple.authenticate();
    const std::optional<AppleCredential> credential = co_await std::move(asking);
    alive.check();
    // Without a credential the attempt ends as if it had not been started: the status stays, no
    // error is set, and _run merely clears busy.
    if (!credential) {
        co_return;
    }
    QCoro::Task<std::optional<User>> signingIn = _repository.signInWithApple(
        credential->identityToken, credential->givenName, credential->familyName);
    const std::optional<User> user = co_await std::move(signingIn);
    alive.check();
    QCoro::Task<void> finishing = _finishSignIn(user);
    co_await std::move(finishing);
}

// Workspaces

QCoro::Task<void> AuthController::selectWorkspace(Workspace workspace)
{
    QCoro::Task<void> running = _run([this, workspace] { return _selectWorkspace(workspace); });
    co_await std::move(running);
}

// Serves the picker after a sign-in and a switch in a running session. A failed switch throws
// before anything is changed, so the picker keeps its choices and the user can pick again.
QCoro::Task<void> AuthController::_selectWorkspace(Workspace workspace)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<std::optional<User>> switching = _repository.switchWorkspace(workspace.accountUuid);
    const std::optional<User> user = co_await std::move(switching);
    alive.check();
    // An answer without a user keeps the one already known.
    if (user) {
        _user = user;
    }
    _pendingWorkspaces.reset();
    // Only the picker still has a sign-in to complete, so only there do the enrollment offer and
    // the step to authenticated follow. In a running session the status stays and just the new
    // user is announced.
    if (_status == AuthStatus::workspacePicker) {
        QCoro::Task<void> offering = _maybeOfferEnrollment();
        co_await std::move(offering);
        alive.check();
        _status = AuthStatus::authenticated;
    }
    emit changed();
}

QCoro::Task<void> AuthController::retryWorkspaceCheck()
{
    QCoro::Task<void> running = _run([this] { return _retryWorkspaceCheck(); });
    co_await std::move(running);
}

// On false, _resolveWorkspaceOrGate has already set the picker or the unavailable status, so there
// is nothing left to do. A workspace list refused with an ApiException counts as true and lets the
// user in.
QCoro::Task<void> AuthController::_retryWorkspaceCheck()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<bool> resolving = _resolveWorkspaceOrGate();
    const bool mayProceed = co_await std::move(resolving);
    alive.check();
    if (mayProceed) {
        QCoro::Task<void> offering = _maybeOfferEnrollment();
        co_await std::move(offering);
        alive.check();
        _setStatus(AuthStatus::authenticated);
    }
}

// For showing the list in a running session: it changes neither _pendingWorkspaces nor the status,
// and it does not apply the workspace decision.
QCoro::Task<std::vector<Workspace>> AuthController::loadWorkspaces()
{
    QCoro::Task<WorkspacesResult> listing = _repository.listWorkspaces();
    const WorkspacesResult result = co_await std::move(listing);
    co_return result.workspaces;
}

QCoro::Task<std::vector<Device>> AuthController::devices()
{
    QCoro::Task<std::vector<Device>> listing = _repository.devices();
    const std::vector<Device> found = co_await std::move(listing);
    co_return found;
}

QCoro::Task<void> AuthController::revokeDevice(QString id)
{
    QCoro::Task<void> revoking = _repository.revokeDevice(id);
    co_await std::move(revoking);
}

// Signing out

QCoro::Task<void> AuthController::logout()
{
    QCoro::Task<void> running = _run([this] { return _logout(); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_logout()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> signingOut = _repository.logout();
    co_await std::move(signingOut);
    alive.check();
    // Reached only when the repository's logout returned normally; if it throws, the user, the
    // status and the rest stay as they were and _run shows the error.
    _forgetSession();
}

QCoro::Task<void> AuthController::signOutFromLock()
{
    QCoro::Task<void> running = _run([this] { return _signOutFromLock(); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_signOutFromLock()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> signingOut = _repository.logout();
    co_await std::move(signingOut);
    alive.check();
    // A shorter cleanup than _forgetSession: locked is set only by bootstrap at start-up, before a
    // sign-in has opened a challenge, a picker or an enrollment offer.
    _user.reset();
    _setStatus(AuthStatus::unauthenticated);
}

QCoro::Task<void> AuthController::deleteAccount(std::optional<QString> password)
{
    QCoro::Task<void> running = _run([this, password] { return _deleteAccount(password); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_deleteAccount(std::optional<QString> password)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> deleting = _repository.deleteAccount(password);
    co_await std::move(deleting);
    alive.check();
    // The local session goes only after the server has accepted the deletion. With a wrong
    // password the call throws, the user stays signed in and the screen gets the code
    // "invalid_password".
    _forgetSession();
}

// Clears the fields first and sets the status last, so the single changed() it causes shows a
// state with nothing left of the old session.
void AuthController::_forgetSession()
{
    _user.reset();
    _challenge.close();
    _pendingWorkspaces.reset();
    _gate.withdrawOffer();
    _setStatus(AuthStatus::unauthenticated);
}

// Biometric unlock

QCoro::Task<void> AuthController::unlockWithBiometrics()
{
    QCoro::Task<void> running = _run([this] { return _unlockWithBiometrics(); });
    co_await std::move(running);
}

QCoro::Task<void> AuthController::_unlockWithBiometrics()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<bool> asking = _gate.unlock();
    const bool unlocked = co_await std::move(asking);
    alive.check();
    // A refused or abandoned prompt is not an error: the status stays locked and the user can try
    // again.
    if (!unlocked) {
        co_return;
    }
    _setStatus(AuthStatus::authenticated);
    // The renewal that bootstrap skipped for a locked session. It runs after the status change, so
    // local data shows at once, and it may still send the user to the login screen later.
    startDetached(_restoreInBackground(), component, QStringLiteral("background restore"));
}

// This and the three operations after it bypass _run: busy and the error fields stay as they are,
// and an exception goes to the caller. The biometric properties read straight from _gate, so
// changed() has to be sent here once the gate has finished.
QCoro::Task<void> AuthController::setBiometricUnlock(bool enabled)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> updating = _gate.setUnlock(enabled);
    co_await std::move(updating);
    alive.check();
    emit changed();
}

QCoro::Task<void> AuthController::refreshBiometricSettings()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> updating = _gate.refreshSettings();
    co_await std::move(updating);
    alive.check();
    emit changed();
}

QCoro::Task<void> AuthController::enableBiometricEnrollment()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> updating = _gate.answerOffer(true);
    co_await std::move(updating);
    alive.check();
    emit changed();
}

QCoro::Task<void> AuthController::skipBiometricEnrollment()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> updating = _gate.answerOffer(false);
    co_await std::move(updating);
    alive.check();
    emit changed();
}

// Shared steps of the sign-in paths

QCoro::Task<void> AuthController::_finishSignIn(std::optional<User> user)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Some sign-in answers carry the user and save a request; for the others the profile is
    // fetched. A failed fetch is only logged, so the sign-in goes on without a fresh profile.
    if (user) {
        _user = std::move(user);
        emit changed();
    } else {
        QCoro::Task<void> loading = _loadUser();
        co_await std::move(loading);
        alive.check();
    }
    QCoro::Task<void> completing = _completeAuthentication();
    co_await std::move(completing);
}

// Best effort: no exception leaves it and _user keeps its old value on failure. That includes the
// exception for a destroyed controller, so callers check their own watch after awaiting it.
QCoro::Task<void> AuthController::_loadUser()
{
    const Lifetime::Watch alive = _lifetime.watch();
    try {
        QCoro::Task<User> loading = _repository.currentUser();
        const User user = co_await std::move(loading);
        alive.check();
        _user = user;
        emit changed();
    } catch (...) {
        if (alive) {
            logLine(QStringLiteral("could not load user profile: ") +
                    exceptionText(std::current_exception()));
        }
    }
}

// Returns true when the caller may go on to authenticated, and false when it has itself set a
// status that stops the user. Callers must not set a status after false, or they would overwrite
// the picker or the unavailable screen. With two usable workspaces and no current one it returns
// false with the picker; with a single usable one it switches and returns true.
QCoro::Task<bool> AuthController::_resolveWorkspaceOrGate()
{
    const Lifetime::Watch alive = _lifetime.watch();
    try {
        QCoro::Task<WorkspacesResult> listing = _repository.listWorkspaces();
        const WorkspacesResult result = co_await std::move(listing);
        alive.check();
        const WorkspaceDecision decision = resolveWorkspace(result);
        // The switch runs inside the same try, so an ApiException from it is logged like a failed
        // listing, and the sign-in continues without the switch.
        if (const auto* autoSwitch = std::get_if<WorkspaceAutoSwitch>(&decision)) {
            QCoro::Task<std::optional<User>> switching =
                _repository.switchWorkspace(autoSwitch->workspace.accountUuid);
            const std::optional<User> user = co_await std::move(switching);
            alive.check();
            if (user) {
                _user = user;
                emit changed();
            }
            co_return true;
        }
        if (const auto* picker = std::get_if<WorkspaceNeedsPicker>(&decision)) {
            // Copied out of the local decision and stored before the status is announced, so the
            // picker finds its choices when it opens.
            _pendingWorkspaces = picker->workspaces;
            _setStatus(AuthStatus::workspacePicker);
            co_return false;
        }
        if (std::holds_alternative<WorkspaceNoneUsable>(decision)) {
            _setStatus(AuthStatus::workspaceUnavailable);
            co_return false;
        }
        // What remains is the decision to keep the current workspace, which needs no request.
        co_return true;
    } catch (const ApiException& error) {
        // The workspace list is advisory: a server that cannot list them must not lock the user
        // out.
        logLine(QStringLiteral("workspace check failed (") + error.code() + QStringLiteral("): ") +
                error.message());
    }
    co_return true;
}

QCoro::Task<void> AuthController::_completeAuthentication()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<bool> resolving = _resolveWorkspaceOrGate();
    const bool mayProceed = co_await std::move(resolving);
    alive.check();
    // When the picker was opened, the offer and the final status are left to _selectWorkspace;
    // after workspaceUnavailable, to _retryWorkspaceCheck.
    if (!mayProceed) {
        co_return;
    }
    // The offer is decided before authenticated is set, so the next screen already knows whether
    // to show it.
    QCoro::Task<void> offering = _maybeOfferEnrollment();
    co_await std::move(offering);
    alive.check();
    _setStatus(AuthStatus::authenticated);
}

QCoro::Task<void> AuthController::_maybeOfferEnrollment()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> deciding = _gate.decideOffer();
    co_await std::move(deciding);
    alive.check();
    emit changed();
}

void AuthController::_onSessionExpired()
{
    // Lists all states without a default, so a compiler that warns about unhandled enumerators
    // points here when a state is added. The first group rests on a stored session and loses it.
    switch (_status) {
    case AuthStatus::authenticated:
    case AuthStatus::locked:
    case AuthStatus::workspacePicker:
    case AuthStatus::workspaceUnavailable:
        _user.reset();
        _challenge.close();
        _pendingWorkspaces.reset();
        _setStatus(AuthStatus::unauthenticated);
        break;
    case AuthStatus::unknown:
    case AuthStatus::unauthenticated:
    case AuthStatus::mfaChallenge:
        // A sign-in in progress is not disturbed by the end of an older session.
        break;
    }
}

// Small state helpers

void AuthController::_setStatus(AuthStatus status)
{
    _status = status;
    emit changed();
}

} // namespace ketravo
