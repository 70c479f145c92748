#pragma once
// Picks the transcriber for a draft transcript: the cloud one only when the user has allowed
// cloud AI and the device is online, the on-device one otherwise. Every pick reads the stored
// choice again. cloudAllowed is the last known choice for the screens (false until the read
// that starts with the object has answered); changes are announced through
// cloudAllowedChanged.

#include "core/lifetime.h"
#include "net/connectivity_monitor.h"
#include "notes/cloud_ai_preference_store.h"
#include "transcription/transcriber.h"

#include <QObject>

namespace ketravo {

class TranscriptionPolicy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool cloudAllowed READ cloudAllowed NOTIFY cloudAllowedChanged)

public:
    // All four outlive the policy.
    TranscriptionPolicy(Transcriber& local, Transcriber& cloud,
                        SecureCloudAiPreferenceStore& cloudAiPreference,
                        ConnectivityMonitor& connectivity, QObject* parent = nullptr);

    bool cloudAllowed() const { return _cloudAllowed; }
    // The on-device transcriber, whatever the choice.
    Transcriber& local() const { return _local; }

    QCoro::Task<void> refreshCloudAllowed();
    QCoro::Task<Transcriber*> pickForDraft();
    // Stores the choice, then takes it; a failed write still changes it for this session.
    QCoro::Task<void> setCloudAllowed(bool allowed);

signals:
    void cloudAllowedChanged(bool cloudAllowed);

private:
    void _take(bool allowed);

    Transcriber& _local;
    Transcriber& _cloud;
    SecureCloudAiPreferenceStore& _cloudAiPreference;
    ConnectivityMonitor& _connectivity;
    bool _cloudAllowed = false;
    Lifetime _lifetime{"TranscriptionPolicy"};
};

} // namespace ketravo
