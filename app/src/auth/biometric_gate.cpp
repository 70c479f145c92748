/*
 * Decides whether the app asks for a biometric unlock and whether to offer that feature, by
 * combining the stored preference with what the machine reports. Answers are kept in _available,
 * _kind, _unlockEnabled and _offerEnrollment, written only after the await that produced them and
 * a lifetime check. decideOffer raises the offer and answerOffer settles it.
 */
#include "auth/biometric_gate.h"

namespace ketravo {

BiometricGate::BiometricGate(BiometricAuthenticator& biometrics,
                             BiometricPreferenceStore& preference)
    : _biometrics(biometrics)
    , _preference(preference)
{}

QCoro::Task<bool> BiometricGate::isActive()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<std::optional<bool>> reading = _preference.isEnabled();
    const std::optional<bool> enabled = co_await std::move(reading);
    alive.check();
    // Covers both an unset preference and a stored "no"; only a stored "yes" goes on to ask the
    // machine.
    if (enabled != true) {
        co_return false;
    }
    QCoro::Task<bool> checking = _biometrics.isAvailable();
    const bool available = co_await std::move(checking);
    alive.check();
    if (!available) {
        co_return false;
    }
    QCoro::Task<BiometricKind> asking = _biometrics.kind();
    const BiometricKind kind = co_await std::move(asking);
    alive.check();
    _kind = kind;
    co_return true;
}

QCoro::Task<bool> BiometricGate::unlock()
{
    // No lifetime watch is needed, since no member is touched after the await.
    QCoro::Task<bool> asking = _biometrics.authenticate(unlockReason);
    const bool unlocked = co_await std::move(asking);
    co_return unlocked;
}

QCoro::Task<void> BiometricGate::setUnlock(bool enabled)
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<void> storing = _preference.setEnabled(enabled);
    co_await std::move(storing);
    alive.check();
    // Changed only after the preference is stored, so a store that throws leaves the old value
    // showing.
    _unlockEnabled = enabled;
}

QCoro::Task<void> BiometricGate::refreshSettings()
{
    const Lifetime::Watch alive = _lifetime.watch();
    QCoro::Task<bool> checking = _biometrics.isAvailable();
    const bool available = co_await std::move(checking);
    alive.check();
    _available = available;
    // Without an available biometric, _kind keeps its earlier value, so read it together with
    // _available.
    if (_available) {
        QCoro::Task<BiometricKind> asking = _biometrics.kind();
        const BiometricKind kind = co_await std::move(asking);
        alive.check();
        _kind = kind;
    }
    QCoro::Task<std::optional<bool>> reading = _preference.isEnabled();
    const std::optional<bool> enabled = co_await std::move(reading);
    alive.check();
    _unlockEnabled = enabled.value_or(false);
}

QCoro::Task<void> BiometricGate::decideOffer()
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Withdrawn first, so that an earlier offer does not linger when a read fails or the method
    // returns early.
    _offerEnrollment = false;
    QCoro::Task<std::optional<bool>> reading = _preference.isEnabled();
    const std::optional<bool> decided = co_await std::move(reading);
    alive.check();
    // Any stored answer counts as decided, a "no" included; only an unset preference leads to an
    // offer.
    if (decided) {
        co_return;
    }
    QCoro::Task<bool> checking = _biometrics.isAvailable();
    const bool available = co_await std::move(checking);
    alive.check();
    if (available) {
        QCoro::Task<BiometricKind> asking = _biometrics.kind();
        const BiometricKind kind = co_await std::move(asking);
        alive.check();
        _kind = kind;
        _available = true;
        _offerEnrollment = true;
    }
}

QCoro::Task<void> BiometricGate::answerOffer(bool enable)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // A refusal is stored too, which is what keeps decideOffer from asking again.
    QCoro::Task<void> storing = _preference.setEnabled(enable);
    co_await std::move(storing);
    alive.check();
    _unlockEnabled = enable;
    _offerEnrollment = false;
}

} // namespace ketravo
