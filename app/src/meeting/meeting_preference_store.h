#pragma once
// The user's three meeting choices in the secure store (the preference option set), each
// the text "true" or "false": detection on ("ketravo.meeting.detection_enabled"), system
// audio recorded too ("ketravo.meeting.system_audio_enabled") and the consent screen seen
// ("ketravo.meeting.system_audio_consent_shown"). Keychain failures never reach the
// caller: a failed read gives nothing, a failed write is logged and dropped.

#include "api/secure_store.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace ketravo {

class SecureMeetingPreferenceStore
{
public:
    explicit SecureMeetingPreferenceStore(std::shared_ptr<SecureStore> store);

    // True for the stored text "true", false for any other, nothing when none is stored.
    QCoro::Task<std::optional<bool>> detectionEnabled();
    QCoro::Task<std::optional<bool>> systemAudioEnabled();
    QCoro::Task<std::optional<bool>> systemAudioConsentShown();

    QCoro::Task<void> setDetectionEnabled(bool value);
    QCoro::Task<void> setSystemAudioEnabled(bool value);
    // The consent screen is never unseen again: this stores true.
    QCoro::Task<void> setSystemAudioConsentShown();

private:
    QCoro::Task<std::optional<bool>> _read(QString key);
    QCoro::Task<void> _write(QString key, bool value);

    std::shared_ptr<SecureStore> _store;
};

} // namespace ketravo
