#pragma once
// The lock screen's biometric check: whether this machine can unlock the app
// with a biometric, which kind it offers, and one prompt that says yes or no.
// Failures of the platform are logged by the implementation and answered as
// "not available" or "not authenticated"; nothing here throws.

#include <QCoro/QCoroTask>
#include <QString>

namespace ketravo {

// In the order the screens rank them; fingerprint and generic share one wording.
enum class BiometricKind
{
    face,
    fingerprint,
    generic,
    none
};

class BiometricAuthenticator
{
public:
    virtual ~BiometricAuthenticator() = default;

    // True when a biometric reader exists and the user has enrolled at least one biometric.
    virtual QCoro::Task<bool> isAvailable() = 0;
    // The kind the user has enrolled; none when nothing is enrolled.
    virtual QCoro::Task<BiometricKind> kind() = 0;
    // Asks the user to prove their identity; `reason` says why. True only on a match.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

} // namespace ketravo
