/*
 * Combines two inputs, reports on the default microphone and a timed scan of running applications,
 * into one event for the app. The microphone reports make the decision; the scan just refreshes
 * the set of applications they consult, so launching or quitting one fires nothing by itself. The
 * event sink follows the listener's subscription, not start and stop, so watching can run without
 * a sink and a sink can be attached while nothing is watched.
 */
#include "meeting_watcher.h"

#include "host_logging.h"
#include "pulse_connection.h"

#include <QCoroFuture>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/method_channel.h>

namespace ketravo::host {

namespace {

const QString channelName = QStringLiteral("kt.meetingwatcher");

// For log lines. A std::set iterates in sorted order, so equal sets read the same; an empty one
// gives "{}".
QString describe(const std::set<QString>& apps)
{
    return QStringLiteral("{") +
           QStringList(apps.cbegin(), apps.cend()).join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace

bool systemAudioCaptureSupported()
{
    try {
        // The returned name is dropped: what counts is whether a PulseError is thrown on the way.
        PulseConnection("Ketravo capability check").defaultMonitorSource();
        return true;
    } catch (const PulseError&) {
        return false;
    }
}

MeetingWatcher::MeetingWatcher(std::unique_ptr<MicrophoneActivity> microphone,
                               MeetingAppScanner scanner, QObject* parent)
    : QObject(parent)
    , _microphone(std::move(microphone))
    , _scanner(std::move(scanner))
{
    // Set up here but started by start(), so nothing is scanned before watching begins.
    _scanTimer.setInterval(2000);
    connect(&_scanTimer, &QTimer::timeout, this, &MeetingWatcher::_rescan);
}

MeetingWatcher::~MeetingWatcher()
{
    // The callback passed to watch() holds a plain `this`, and `_microphone`, declared first, is
    // destroyed last. Without this call a report could reach members that are already gone. It
    // also runs when watching never started.
    _microphone->stop();
}

void MeetingWatcher::install(runtime::MessengerEnd& messenger)
{
    runtime::MethodChannel(messenger, channelName)
        .setMethodCallHandler([this](runtime::MethodCall call) -> QCoro::Task<QVariant> {
            if (call.method == QLatin1String("start")) {
                start();
                co_return QVariant();
            }
            if (call.method == QLatin1String("stop")) {
                stop();
                co_return QVariant();
            }
            if (call.method == QLatin1String("setSelfRecording")) {
                const QVariant active = call.arguments.toMap().value(QStringLiteral("active"));
                // The type check comes first because toBool() would convert other types: an
                // integer 1 counts as false here, as does a missing argument.
                setSelfRecording(active.typeId() == QMetaType::Bool && active.toBool());
                co_return QVariant();
            }
            if (call.method == QLatin1String("supportsSystemAudioCapture")) {
                // The check blocks on the sound server, so it runs on a pool thread and the
                // calling thread stays free meanwhile.
                QFuture<bool> supported = QtConcurrent::run(systemAudioCaptureSupported);
                co_return co_await supported;
            }
            throw runtime::NotImplementedError(channelName, call.method);
        });
    runtime::EventChannel(messenger, QStringLiteral("kt.meetingwatcher/events"))
        .setStreamHandler({[this](const QVariant&, runtime::EventSink sink) {
                               qCInfo(watcherLog) << "App side subscribed to meeting events";
                               _eventSink = std::move(sink);
                               return std::optional<runtime::PlatformError>();
                           },
                           [this](const QVariant&) {
                               qCInfo(watcherLog) << "App side unsubscribed from meeting events";
                               _eventSink.reset();
                           }});
}

void MeetingWatcher::start()
{
    qCInfo(watcherLog, "start() called (already observing=%d)", _observing);
    if (_observing) {
        return;
    }
    _observing = true;
    // Scanned at once, not at the first tick 2 s later: a microphone opened in between must find
    // the current applications, and the first rescan should log just real changes.
    _runningMeetingApps = _scanner.runningMeetingApps();
    qCInfo(watcherLog).noquote() << "seeded runningMeetingApps=" + describe(_runningMeetingApps);
    _scanTimer.start();
    // With no device on record, the first report after start() is taken as the starting point, not
    // as an edge.
    _currentInputDevice.reset();
    _lastMicRunningSomewhere = false;
    // Comes last, since reports read the state prepared above.
    _microphone->watch([this](const MicrophoneState& state) { _microphoneChanged(state); });
}

// The listener's sink and the self-recording flag survive a stop; the application set and the
// microphone state are renewed by the next start().
void MeetingWatcher::stop()
{
    qCInfo(watcherLog, "stop() called (observing=%d)", _observing);
    if (!_observing) {
        return;
    }
    _observing = false;
    _scanTimer.stop();
    _microphone->stop();
    _currentInputDevice.reset();
}

void MeetingWatcher::setSelfRecording(bool active)
{
    _selfRecording = active;
    qCInfo(watcherLog, "setSelfRecording(%d)", active);
}

// Example for devices A and B: A unused attaches; A used is an edge; A used again is a repeat; B
// used attaches without an edge; B unused is a falling edge; B used is an edge again.
void MeetingWatcher::_microphoneChanged(const MicrophoneState& state)
{
    // A new default device (or the first look) is attached with its current state: a
    // device that is already in use does not fire.
    if (!_currentInputDevice || *_currentInputDevice != state.device) {
        _currentInputDevice = state.device;
        _lastMicRunningSomewhere = state.inUse;
        if (!state.device.isEmpty()) {
            qCInfo(watcherLog,
                   "watching: device=%u lastMicRunningSomewhere=%d eventSink attached=%d",
                   state.index, _lastMicRunningSomewhere, _eventSink.has_value());
        }
        return;
    }
    if (state.device.isEmpty() || state.inUse == _lastMicRunningSomewhere) {
        return;
    }
    const bool risingEdge = state.inUse && !_lastMicRunningSomewhere;
    qCInfo(watcherLog).noquote()
        << QStringLiteral("mic runningSomewhere changed: now=%1 wasBefore=%2 risingEdge=%3 "
                          "runningMeetingApps=%4")
               .arg(int(state.inUse))
               .arg(int(_lastMicRunningSomewhere))
               .arg(int(risingEdge))
               .arg(describe(_runningMeetingApps));
    // Stored before the checks below, so a suppressed edge is spent: if our own recording ends or
    // a meeting application launches while the microphone stays in use, nothing fires until it has
    // been released and opened again.
    _lastMicRunningSomewhere = state.inUse;
    if (!risingEdge) {
        return;
    }
    if (_selfRecording) {
        qCInfo(watcherLog) << "rising edge, but this is our own recording — not firing";
        return;
    }
    if (_runningMeetingApps.empty()) {
        qCInfo(watcherLog) << "rising edge, but no known meeting app is running — not firing";
        return;
    }
    // With several applications running, this is the first identifier in sorted order; nothing
    // here tells which of them opened the microphone.
    const QString app = *_runningMeetingApps.cbegin();
    if (!_eventSink) {
        qCCritical(watcherLog).noquote()
            << "rising edge for app=" + app + " dropped: no App listener is attached";
        return;
    }
    qCInfo(watcherLog).noquote() << "firing meetingDetected app=" + app;
    _eventSink->success(QVariantMap{{QStringLiteral("type"), QStringLiteral("meetingDetected")},
                                    {QStringLiteral("app"), app}});
}

void MeetingWatcher::_rescan()
{
    const std::set<QString> now = _scanner.runningMeetingApps();
    for (const QString& app : now) {
        if (!_runningMeetingApps.count(app)) {
            qCInfo(watcherLog).noquote() << "meeting app launched: " + app;
        }
    }
    for (const QString& app : _runningMeetingApps) {
        if (!now.count(app)) {
            qCInfo(watcherLog).noquote() << "meeting app terminated: " + app;
        }
    }
    // Replaced last, because both loops compare against the previous scan.
    _runningMeetingApps = now;
}

} // namespace ketravo::host
