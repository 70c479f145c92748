/*
 * Holds the choices in memory for the property getters and passes changes on to the preference
 * store. The stored choices follow one path: wait for the store, check that this object still
 * exists, then update the field and emit changed(). Each coroutine therefore takes its own
 * reference to the store and a QPointer to this object before its first wait.
 */
#include "meeting/meeting_settings.h"

#include "core/detached_task.h"

#include <QPointer>

namespace ketravo {

MeetingSettings::MeetingSettings(std::shared_ptr<SecureMeetingPreferenceStore> store,
                                 QObject* parent)
    : QObject(parent)
    , _store(std::move(store))
{
    // A constructor can't wait, so the first read runs detached and the object is usable with its
    // defaults meanwhile.
    startDetached(refresh(), QStringLiteral("MeetingSettings"), QStringLiteral("refresh"));
}

QCoro::Task<void> MeetingSettings::refresh()
{
    const auto store = _store;
    const QPointer<MeetingSettings> self(this);
    // All three values are gathered in locals first, so the fields change together and listeners
    // never see a half-updated set.
    const bool detection = (co_await store->detectionEnabled()).value_or(false);
    const bool systemAudio = (co_await store->systemAudioEnabled()).value_or(false);
    const bool consentShown = (co_await store->systemAudioConsentShown()).value_or(false);
    // The object may have been destroyed during the waits; from here on the fields are used.
    if (!self) {
        co_return;
    }
    // With nothing stored all three are false, which equals the defaults, so the first refresh
    // then emits nothing.
    if (detection == _detectionEnabled && systemAudio == _systemAudioEnabled &&
        consentShown == _systemAudioConsentShown) {
        co_return;
    }
    _detectionEnabled = detection;
    _systemAudioEnabled = systemAudio;
    _systemAudioConsentShown = consentShown;
    emit changed();
}

// Unlike refresh(), this doesn't compare with the held value: setting the same value again still
// writes it and emits changed().
QCoro::Task<void> MeetingSettings::setDetectionEnabled(bool value)
{
    const auto store = _store;
    const QPointer<MeetingSettings> self(this);
    co_await store->setDetectionEnabled(value);
    if (self) {
        _detectionEnabled = value;
        emit changed();
    }
}

QCoro::Task<void> MeetingSettings::setSystemAudioEnabled(bool value)
{
    const auto store = _store;
    const QPointer<MeetingSettings> self(this);
    co_await store->setSystemAudioEnabled(value);
    if (self) {
        _systemAudioEnabled = value;
        emit changed();
    }
}

QCoro::Task<void> MeetingSettings::markSystemAudioConsentShown()
{
    const auto store = _store;
    const QPointer<MeetingSettings> self(this);
    co_await store->setSystemAudioConsentShown();
    if (self) {
        _systemAudioConsentShown = true;
        emit changed();
    }
}

void MeetingSettings::setSystemAudioCaptureSupported(bool value)
{
    if (value != _systemAudioCaptureSupported) {
        _systemAudioCaptureSupported = value;
        emit changed();
    }
}

} // namespace ketravo
