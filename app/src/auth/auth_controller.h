#pragma once
// The session as the screens see it: the status that picks the first screen,
// whether an operation runs, the last error, the signed-in user, an open
// second-factor challenge, the workspaces to choose from and the biometric
// unlock settings. Every change is announced through changed(). The biometric
// lock and its settings are its BiometricGate's, the second-factor challenge its
// SecondFactorChallenge's.
//
// Start-up (bootstrap) decides between the login screen, the lock screen and
// the home shell; a stored session is renewed in the background while the home
// shell already shows local data, and trouble reaching the server keeps the
// user working offline. After every sign-in the workspace check runs: the
// current usable workspace is kept, a single usable one is switched to, several
// go to the picker, none shows the workspace-unavailable screen; a workspace
// list that cannot be read never blocks the sign-in. The lock is decided only
// at start-up, never for a running session.
//
// Operations the screens start with a button run guarded: busy while they
// run, the error of a failure kept for the screen (the server's message and
// code for an ApiException, "Login failed: <type> — <text>" for anything
// else), and a failed operation leaves the status as it was.

#include "auth/apple_authenticator.h"
#include "auth/auth_repository.h"
#include "auth/biometric_authenticator.h"
#include "auth/biometric_gate.h"
#include "auth/biometric_preference_store.h"
#include "auth/models/device.h"
#include "auth/models/login.h"
#include "auth/models/single_sign_on.h"
#include "auth/models/user.h"
#include "auth/models/workspace.h"
#include "auth/oauth_coordinator.h"
#include "auth/second_factor_challenge.h"
#include "core/lifetime.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ketravo {

class AuthController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AuthStatus status READ status NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(QString errorCode READ errorCodeText NOTIFY changed)
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY changed)
    Q_PROPERTY(QString userEmail READ userEmail NOTIFY changed)
    Q_PROPERTY(QString mfaMethod READ mfaMethodText NOTIFY changed)
    Q_PROPERTY(QString mfaHint READ mfaHintText NOTIFY changed)
    Q_PROPERTY(ketravo::BiometricKind biometricKind READ biometricKind NOTIFY changed)
    Q_PROPERTY(bool offerBiometricEnrollment READ offerBiometricEnrollment NOTIFY changed)
    Q_PROPERTY(bool biometricUnlockEnabled READ biometricUnlockEnabled NOTIFY changed)
    Q_PROPERTY(bool biometricAvailable READ biometricAvailable NOTIFY changed)
    Q_PROPERTY(QVariantList pendingWorkspaces READ pendingWorkspaceChoices NOTIFY changed)

public:
    enum class AuthStatus
    {
        unknown,
        unauthenticated,
        locked,
        mfaChallenge,
        workspacePicker,
        workspaceUnavailable,
        authenticated,
    };
    Q_ENUM(AuthStatus)

    // Every collaborator outlives the controller. Installs the controller as
    // the repository's session-expiry callback until it is destroyed.
    AuthController(AuthRepository& repository, OAuthCoordinator& oauth, AppleAuthenticator& apple,
                   BiometricAuthenticator& biometrics,
                   BiometricPreferenceStore& biometricPreference, QObject* parent = nullptr);
    ~AuthController() override;

    AuthStatus status() const { return _status; }
    bool busy() const { return _busy; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& errorCode() const { return _errorCode; }
    const std::optional<User>& user() const { return _user; }
    const std::optional<QString>& mfaToken() const { return _challenge.token(); }
    const std::optional<QString>& mfaMethod() const { return _challenge.method(); }
    const std::optional<QString>& mfaHint() const { return _challenge.hint(); }
    BiometricKind biometricKind() const { return _gate.kind(); }
    bool offerBiometricEnrollment() const { return _gate.offerEnrollment(); }
    bool biometricUnlockEnabled() const { return _gate.unlockEnabled(); }
    bool biometricAvailable() const { return _gate.available(); }
    const std::optional<std::vector<Workspace>>& pendingWorkspaces() const
    {
        return _pendingWorkspaces;
    }

    // Property forms for the screens: empty text for none; workspaces as maps
    // with accountUuid and name.
    QString errorText() const { return _error.value_or(QString()); }
    QString errorCodeText() const { return _errorCode.value_or(QString()); }
    QString userDisplayName() const { return _user ? _user->displayName() : QString(); }
    QString userEmail() const { return _user ? _user->email : QString(); }
    QString mfaMethodText() const { return mfaMethod().value_or(QString()); }
    QString mfaHintText() const { return mfaHint().value_or(QString()); }
    QVariantList pendingWorkspaceChoices() const;

    // Called once by the app shell at start.
    QCoro::Task<void> bootstrap();

    QCoro::Task<void> login(QString email, QString password);
    QCoro::Task<void> submitMfa(QString code);
    QCoro::Task<void> resendMfa();
    QCoro::Task<void> switchMfaToEmail();
    void cancelMfa();
    // None when the check failed (logged).
    QCoro::Task<std::optional<SsoCheckResult>> checkSso(QString email);
    QCoro::Task<void> signInWithOAuth(OAuthProvider provider, std::optional<QString> accountUuid);
    QCoro::Task<void> signInWithApple();

    QCoro::Task<void> selectWorkspace(Workspace workspace);
    QCoro::Task<void> retryWorkspaceCheck();
    // Errors propagate.
    QCoro::Task<std::vector<Workspace>> loadWorkspaces();
    QCoro::Task<std::vector<Device>> devices();
    QCoro::Task<void> revokeDevice(QString id);

    QCoro::Task<void> logout();
    QCoro::Task<void> signOutFromLock();
    QCoro::Task<void> deleteAccount(std::optional<QString> password);

    QCoro::Task<void> unlockWithBiometrics();
    QCoro::Task<void> setBiometricUnlock(bool enabled);
    QCoro::Task<void> refreshBiometricSettings();
    QCoro::Task<void> enableBiometricEnrollment();
    QCoro::Task<void> skipBiometricEnrollment();

signals:
    void changed();

private:
    using Action = std::function<QCoro::Task<void>()>;

    QCoro::Task<void> _run(Action action);
    QCoro::Task<void> _login(QString email, QString password);
    QCoro::Task<void> _submitMfa(QString code);
    QCoro::Task<void> _resendMfa(std::optional<QString> targetMethod);
    QCoro::Task<void> _signInWithOAuth(OAuthProvider provider, std::optional<QString> accountUuid);
    QCoro::Task<void> _signInWithApple();
    QCoro::Task<void> _selectWorkspace(Workspace workspace);
    QCoro::Task<void> _retryWorkspaceCheck();
    QCoro::Task<void> _logout();
    QCoro::Task<void> _signOutFromLock();
    QCoro::Task<void> _deleteAccount(std::optional<QString> password);
    QCoro::Task<void> _unlockWithBiometrics();

    QCoro::Task<void> _restoreInBackground();
    // Every sign-in ends here: the answer's user (or the profile loaded for
    // it), then the workspace check.
    QCoro::Task<void> _finishSignIn(std::optional<User> user);
    QCoro::Task<void> _loadUser();
    QCoro::Task<bool> _resolveWorkspaceOrGate();
    QCoro::Task<void> _completeAuthentication();
    QCoro::Task<void> _maybeOfferEnrollment();
    void _onSessionExpired();

    void _forgetSession();
    void _setStatus(AuthStatus status);

    AuthRepository& _repository;
    OAuthCoordinator& _oauth;
    AppleAuthenticator& _apple;
    BiometricGate _gate;
    SecondFactorChallenge _challenge;

    AuthStatus _status = AuthStatus::unknown;
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<QString> _errorCode;
    std::optional<User> _user;
    std::optional<std::vector<Workspace>> _pendingWorkspaces;

    Lifetime _lifetime{"AuthController"};
};

using AuthStatus = AuthController::AuthStatus;

} // namespace ketravo
