#pragma once
// Whether the default microphone is in use by any process, as the sound system
// reports it. `watch` reports the current state soon after it is called, and
// again after every change the system announces (repeats are possible); `stop`
// ends the reports. Reports arrive on the main thread.

#include <QString>
#include <functional>

namespace ketravo::host {

struct MicrophoneState
{
    QString device; ///< the default input device; empty when there is none
    std::uint32_t index = 0;
    bool inUse = false;
};

class MicrophoneActivity
{
public:
    using Callback = std::function<void(const MicrophoneState& state)>;

    virtual ~MicrophoneActivity() = default;
    virtual void watch(Callback onState) = 0;
    virtual void stop() = 0;
};

} // namespace ketravo::host
