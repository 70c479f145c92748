#pragma once
// The user's meeting choices as the screens see them: whether meetings are detected,
// whether meeting recordings also capture the system's audio, whether the consent screen
// for that was seen, and (not stored) whether the host can capture system audio at all.
// All four are false until the stored values arrive (a read starts with the object). Every
// change is announced through changed(), once per change.

#include "meeting/meeting_preference_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

namespace ketravo {

class MeetingSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool detectionEnabled READ detectionEnabled NOTIFY changed)
    Q_PROPERTY(bool systemAudioEnabled READ systemAudioEnabled NOTIFY changed)
    Q_PROPERTY(bool systemAudioConsentShown READ systemAudioConsentShown NOTIFY changed)
    Q_PROPERTY(bool systemAudioCaptureSupported READ systemAudioCaptureSupported NOTIFY changed)

public:
    explicit MeetingSettings(std::shared_ptr<SecureMeetingPreferenceStore> store,
                             QObject* parent = nullptr);

    bool detectionEnabled() const { return _detectionEnabled; }
    bool systemAudioEnabled() const { return _systemAudioEnabled; }
    bool systemAudioConsentShown() const { return _systemAudioConsentShown; }
    bool systemAudioCaptureSupported() const { return _systemAudioCaptureSupported; }

    // Reads the three stored choices (nothing stored counts as false) and announces them
    // once when any differs from what is held.
    QCoro::Task<void> refresh();
    // Each stores the choice, then takes and announces it; a failed write still changes
    // the choice for this session.
    QCoro::Task<void> setDetectionEnabled(bool value);
    QCoro::Task<void> setSystemAudioEnabled(bool value);
    QCoro::Task<void> markSystemAudioConsentShown();
    // What the host answered; announced only when it changes.
    void setSystemAudioCaptureSupported(bool value);

signals:
    void changed();

private:
    std::shared_ptr<SecureMeetingPreferenceStore> _store;
    bool _detectionEnabled = false;
    bool _systemAudioEnabled = false;
    bool _systemAudioConsentShown = false;
    bool _systemAudioCaptureSupported = false;
};

} // namespace ketravo
