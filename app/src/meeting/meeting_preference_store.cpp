/*
 * Maps each meeting choice to a key and a text in the secure store. The public methods only pick
 * the key; _read and _write do the waiting, the conversion and the handling of failures. Both end
 * a std::exception from the store there, so callers need no handler for it, but they also can't
 * tell a failed read from a choice that was never stored.
 */
#include "meeting/meeting_preference_store.h"

#include <QDebug>
#include <exception>

namespace ketravo {

namespace {

// Changing a key orphans what is already stored under it: the choice would then read as never
// made.
const QString detectionKey = QStringLiteral("ketravo.meeting.detection_enabled");
const QString systemAudioKey = QStringLiteral("ketravo.meeting.system_audio_enabled");
const QString consentShownKey = QStringLiteral("ketravo.meeting.system_audio_consent_shown");

} // namespace

SecureMeetingPreferenceStore::SecureMeetingPreferenceStore(std::shared_ptr<SecureStore> store)
    : _store(std::move(store))
{}

QCoro::Task<std::optional<bool>> SecureMeetingPreferenceStore::detectionEnabled()
{
    return _read(detectionKey);
}

QCoro::Task<std::optional<bool>> SecureMeetingPreferenceStore::systemAudioEnabled()
{
    return _read(systemAudioKey);
}

QCoro::Task<std::optional<bool>> SecureMeetingPreferenceStore::systemAudioConsentShown()
{
    return _read(consentShownKey);
}

QCoro::Task<void> SecureMeetingPreferenceStore::setDetectionEnabled(bool value)
{
    return _write(detectionKey, value);
}

QCoro::Task<void> SecureMeetingPreferenceStore::setSystemAudioEnabled(bool value)
{
    return _write(systemAudioKey, value);
}

QCoro::Task<void> SecureMeetingPreferenceStore::setSystemAudioConsentShown()
{
    return _write(consentShownKey, true);
}

QCoro::Task<std::optional<bool>> SecureMeetingPreferenceStore::_read(QString key)
{
    // The copy lives in the coroutine's frame and keeps the store alive while it is suspended,
    // even if this object is destroyed meanwhile. Nothing after this line touches a member.
    const std::shared_ptr<SecureStore> store = _store;
    std::optional<QString> stored;
    try {
        stored = co_await store->read(key);
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[MeetingPref] read ") + key +
                                  QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
    if (!stored) {
        co_return std::nullopt;
    }
    // The comparison is exact: "true" gives true, while "TRUE" or "1" gives false.
    co_return *stored == u"true";
}

// Completes normally after a failure too, so awaiting it says that the attempt is over, not that
// the value was stored. The log names the key but not the value.
QCoro::Task<void> SecureMeetingPreferenceStore::_write(QString key, bool value)
{
    const std::shared_ptr<SecureStore> store = _store;
    try {
        co_await store->write(key, value ? QStringLiteral("true") : QStringLiteral("false"));
    } catch (const std::exception& error) {
        qDebug().noquote() << QStringLiteral("[MeetingPref] write ") + key +
                                  QStringLiteral(" failed: ") + QString::fromUtf8(error.what());
    }
}

} // namespace ketravo
