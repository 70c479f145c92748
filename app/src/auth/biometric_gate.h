#pragma once
// The biometric lock in front of a stored session, and its settings as the screens show
// them: whether a start-up is gated, the unlock prompt, the user's on/off choice, and the
// one-time offer to turn it on after a sign-in. Holds what it last learnt (kind,
// availability, choice, offer); the owner announces the changes. Coroutines still
// waiting when the gate is destroyed end with an error at their next step.

#include "auth/biometric_authenticator.h"
#include "auth/biometric_preference_store.h"
#include "core/lifetime.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace ketravo {

class BiometricGate
{
public:
    static inline const QString unlockReason =
        QStringLiteral("Unlock Ketravo to access your notes and tasks");

    // Both outlive the gate.
    BiometricGate(BiometricAuthenticator& biometrics, BiometricPreferenceStore& preference);

    BiometricKind kind() const { return _kind; }
    bool offerEnrollment() const { return _offerEnrollment; }
    bool unlockEnabled() const { return _unlockEnabled; }
    bool available() const { return _available; }

    // True when the user turned the lock on and a biometric is enrolled here; then the
    // kind is known.
    QCoro::Task<bool> isActive();
    // The prompt; true only on a match.
    QCoro::Task<bool> unlock();
    QCoro::Task<void> setUnlock(bool enabled);
    // Availability, kind (when available) and the stored choice, read again.
    QCoro::Task<void> refreshSettings();
    // After a sign-in: the offer stands when the user never decided and a biometric is
    // enrolled here.
    QCoro::Task<void> decideOffer();
    // The user's answer to the offer, which then goes away.
    QCoro::Task<void> answerOffer(bool enable);
    void withdrawOffer() { _offerEnrollment = false; }

private:
    BiometricAuthenticator& _biometrics;
    BiometricPreferenceStore& _preference;

    BiometricKind _kind = BiometricKind::none;
    bool _offerEnrollment = false;
    bool _unlockEnabled = false;
    bool _available = false;

    Lifetime _lifetime{"BiometricGate"};
};

} // namespace ketravo
