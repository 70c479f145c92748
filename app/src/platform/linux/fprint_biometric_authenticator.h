#pragma once
// Biometric unlock through fprintd, the fingerprint daemon of the desktop, on
// the system D-Bus ("net.reactivated.Fprint"). Available when the daemon has a
// default reader and the current user has enrolled at least one finger; the
// kind is then fingerprint. authenticate() claims the reader, runs one verify
// session against any enrolled finger and releases the reader again; only
// "verify-match" counts. A session that gets no answer within the verify limit
// ends as not authenticated, so the lock screen never waits for ever.
//
// fprintd has no field for the prompt's reason; the lock screen shows its own
// prompt, and the reason goes to the debug log when a session starts.

#include "auth/biometric_authenticator.h"

#include <QDBusConnection>
#include <chrono>

namespace ketravo {

class FprintBiometricAuthenticator : public BiometricAuthenticator
{
public:
    struct Options
    {
        // How long one verify session may wait for a finger.
        std::chrono::milliseconds verifyLimit = std::chrono::seconds(60);
        // How long one method call to the daemon may take.
        std::chrono::milliseconds callLimit = std::chrono::seconds(5);
    };

    // On the system bus.
    FprintBiometricAuthenticator();
    // On another bus, e.g. a private one in tests.
    FprintBiometricAuthenticator(QDBusConnection bus, Options options);

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<BiometricKind> kind() override;
    QCoro::Task<bool> authenticate(QString reason) override;

private:
    QDBusConnection _bus;
    Options _options;
};

} // namespace ketravo
