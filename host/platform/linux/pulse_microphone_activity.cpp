/*
 * Watches PulseAudio events and turns them into snapshots of the default source. watch() opens a
 * connection, subscribes and starts the first look; later events start further ones. The probe
 * carries a look through its callbacks on the connection's thread, then posts a copy of the result
 * to the owner's thread, where the callback given to watch() runs. stop() ends the connection
 * before it frees the probe, since pending callbacks hold a bare pointer to it.
 */
#include "pulse_microphone_activity.h"

#include "host_logging.h"
#include "pulse_connection.h"

#include <QDebug>
#include <QPointer>
#include <pulse/pulseaudio.h>

namespace ketravo::host {

// Runs on the connection's thread: one look is a chain of three queries (server,
// source, source outputs). An event during a look asks for another one after it.
struct PulseMicrophoneActivity::Probe
{
    pa_context* context = nullptr;
    QPointer<PulseMicrophoneActivity> owner;
    bool looking = false;
    bool again = false;
    MicrophoneState state;
    std::uint32_t outputs = 0;

    void look()
    {
        // However many events arrive during a look, they cost one more look: three events set the
        // same flag.
        if (looking) {
            again = true;
            return;
        }
        looking = true;
        again = false;
        state = {};
        outputs = 0;
        pa_operation_unref(pa_context_get_server_info(context, &Probe::_server, this));
    }

    static void _server(pa_context* context, const pa_server_info* info, void* data)
    {
        auto* probe = static_cast<Probe*>(data);
        // Without a default source the look ends here and reports the cleared state, with an empty
        // device.
        if (!info || !info->default_source_name) {
            probe->_report();
            return;
        }
        pa_operation_unref(pa_context_get_source_info_by_name(context, info->default_source_name,
                                                              &Probe::_source, probe));
    }

    static void _source(pa_context* context, const pa_source_info* info, int eol, void* data)
    {
        auto* probe = static_cast<Probe*>(data);
        // The first call brings the source; the closing call has no info and a non-zero eol, and
        // only then does the chain go on. If no source was found, the device is still empty and
        // the cleared state is reported.
        if (info) {
            probe->state.device = QString::fromUtf8(info->name);
            probe->state.index = info->index;
            probe->state.inUse = info->state == PA_SOURCE_RUNNING;
            return;
        }
        if (eol == 0 || probe->state.device.isEmpty()) {
            probe->_report();
            return;
        }
        pa_operation_unref(pa_context_get_source_output_info_list(context, &Probe::_output, probe));
    }

    static void _output(pa_context*, const pa_source_output_info* info, int eol, void* data)
    {
        auto* probe = static_cast<Probe*>(data);
        // This can only turn inUse on, so a RUNNING source stays in use whatever the list holds.
        // For source index 3, outputs on 1 and 3 give true at the second.
        if (info && info->source == probe->state.index) {
            probe->state.inUse = true;
        }
        if (eol != 0) {
            probe->_report();
        }
    }

    void _report()
    {
        // The lambda holds copies, so the next look may overwrite the state at once. It tests
        // _onState because stop() may clear it while the call is queued.
        QMetaObject::invokeMethod(
            owner.data(),
            [owner = owner, state = state] {
                if (owner && owner->_onState) {
                    owner->_onState(state);
                }
            },
            Qt::QueuedConnection);
        // Cleared first, or look() would only set the flag again and return.
        looking = false;
        if (again) {
            look();
        }
    }
};

PulseMicrophoneActivity::PulseMicrophoneActivity(QObject* parent)
    : QObject(parent)
{}

PulseMicrophoneActivity::~PulseMicrophoneActivity()
{
    stop();
}

void PulseMicrophoneActivity::watch(Callback onState)
{
    stop();
    _onState = std::move(onState);
    try {
        _connection = std::make_unique<PulseConnection>("Ketravo meeting watcher");
    } catch (const PulseError& error) {
        qCWarning(watcherLog).noquote() << "no microphone state:" << error.what();
        return;
    }
    _probe = std::make_unique<Probe>();
    _probe->context = _connection->context();
    _probe->owner = this;
    // Held through the first look, so no event callback can run before that look has begun.
    PulseConnection::Lock lock(*_connection);
    pa_context_set_subscribe_callback(
        _connection->context(),
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
            static_cast<Probe*>(data)->look();
        },
        _probe.get());
    pa_operation_unref(pa_context_subscribe(
        _connection->context(),
        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE |
                                            PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT |
                                            PA_SUBSCRIPTION_MASK_SERVER),
        nullptr, nullptr));
    _probe->look();
}

void PulseMicrophoneActivity::stop()
{
    if (_connection) {
        {
            PulseConnection::Lock lock(*_connection);
            pa_context_set_subscribe_callback(_connection->context(), nullptr, nullptr);
        }
        // Closing the connection ends its thread, and with it every pending look.
        _connection.reset();
    }
    _probe.reset();
    _onState = {};
}

} // namespace ketravo::host
