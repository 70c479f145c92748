/*
 * Backs the lock and enrollment screens with a name and icon computed from the controller's
 * biometric kind on each read, so no copy of the kind can go stale. Both view models attach to
 * their controller through one shared helper, and their actions simply wait for the matching
 * controller operation. Without a controller the actions finish at once and the kind counts as
 * none.
 */
#include "ui/signin/biometric_view_models.h"

#include "ui/signin/signin_texts.h"

namespace ketravo {

namespace {

BiometricKind kindOf(const AuthController* controller)
{
    return controller ? controller->biometricKind() : BiometricKind::none;
}

// Works for any view model with these two signals. held is the caller's own member, so it is
// already replaced when the signals go out, and slots that read controller() see the new one.
// Setting the same controller again emits nothing.
template <typename ViewModel>
void follow(ViewModel* viewModel, QPointer<AuthController>& held, AuthController* controller)
{
    if (held == controller) {
        return;
    }
    if (held) {
        QObject::disconnect(held, nullptr, viewModel, nullptr);
    }
    held = controller;
    if (held) {
        QObject::connect(held, &AuthController::changed, viewModel, &ViewModel::kindChanged);
    }
    emit viewModel->controllerChanged();
    emit viewModel->kindChanged();
}

} // namespace

LockViewModel::LockViewModel(QObject* parent)
    : QObject(parent)
{}

void LockViewModel::setController(AuthController* controller)
{
    follow(this, _controller, controller);
}

QString LockViewModel::biometricName() const
{
    return lockScreenBiometricName(kindOf(_controller));
}

QString LockViewModel::icon() const
{
    switch (kindOf(_controller)) {
    case BiometricKind::face:
        return QStringLiteral("face");
    case BiometricKind::fingerprint:
    case BiometricKind::generic:
        return QStringLiteral("fingerprint");
    // Also the case before a controller is set, so the padlock shows then.
    case BiometricKind::none:
        break;
    }
    return QStringLiteral("lock");
}

QCoro::Task<void> LockViewModel::unlock()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> unlocking = _controller->unlockWithBiometrics();
    // Nothing of this object is used after the wait, so no lifetime watch is taken; code added
    // below would need one.
    co_await std::move(unlocking);
}

QCoro::Task<void> LockViewModel::useDifferentAccount()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> signingOut = _controller->signOutFromLock();
    co_await std::move(signingOut);
}

BiometricEnrollmentViewModel::BiometricEnrollmentViewModel(QObject* parent)
    : QObject(parent)
{}

void BiometricEnrollmentViewModel::setController(AuthController* controller)
{
    follow(this, _controller, controller);
}

QString BiometricEnrollmentViewModel::biometricName() const
{
    return enrollmentBiometricName(kindOf(_controller));
}

QString BiometricEnrollmentViewModel::icon() const
{
    // There is no padlock on this screen: generic and none both give the fingerprint.
    return kindOf(_controller) == BiometricKind::face ? QStringLiteral("face")
                                                      : QStringLiteral("fingerprint");
}

QCoro::Task<void> BiometricEnrollmentViewModel::enable()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> enabling = _controller->enableBiometricEnrollment();
    co_await std::move(enabling);
}

QCoro::Task<void> BiometricEnrollmentViewModel::skip()
{
    if (!_controller) {
        co_return;
    }
    QCoro::Task<void> skipping = _controller->skipBiometricEnrollment();
    co_await std::move(skipping);
}

} // namespace ketravo
