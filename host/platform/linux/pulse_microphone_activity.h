#pragma once
// The microphone's activity from PulseAudio: the default source is in use when
// its state is RUNNING or at least one source output records from it. The
// server's source, source-output and server events (a new default source among
// them) trigger a fresh look; nothing polls. Without a sound server, no state is
// ever reported.

#include "microphone_activity.h"

#include <QObject>
#include <memory>

namespace ketravo::host {

class PulseConnection;

class PulseMicrophoneActivity : public QObject, public MicrophoneActivity
{
    Q_OBJECT

public:
    explicit PulseMicrophoneActivity(QObject* parent = nullptr);
    ~PulseMicrophoneActivity() override;

    void watch(Callback onState) override;
    void stop() override;

private:
    struct Probe;

    std::unique_ptr<PulseConnection> _connection;
    std::unique_ptr<Probe> _probe;
    Callback _onState;
};

} // namespace ketravo::host
