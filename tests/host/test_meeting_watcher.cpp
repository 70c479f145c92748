// The meeting watcher on the test session's PulseAudio: a `parec` recording from
// the default source is "the microphone in use", and the process scan reads a
// process table of the test's own, so which meeting applications run is up to
// each case.

#include "await_task.h"
#include "log_capture.h"
#include "meeting_watcher.h"
#include "pulse_microphone_activity.h"
#include "spin_until.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <ketravo/runtime/event_channel.h>
#include <ketravo/runtime/method_channel.h>
#include <memory>

using namespace ketravo;
using test::spinUntil;

namespace {

// The cases follow the watcher through its captured log, counting these two fragments as edges.
// They have to match the watcher's own wording exactly, or the waits below time out.
const QString risingEdge = QStringLiteral("risingEdge=1");
const QString fallingEdge = QStringLiteral("now=0 wasBefore=1");

// A process table with one process per name, found by its `comm`; a name
// "flatpak:<app id>" is a running Flatpak instance of that application instead.
void writeProcessTable(const QString& root, const QStringList& names)
{
    // Ids are handed out from 100 in list order, starting again on each call. {"bash", "zoom"}
    // gives 100/comm and 101/comm, and a second call with the same leading names rewrites the same
    // directories. The launch case relies on both.
    int pid = 100;
    for (const QString& name : names) {
        if (name.startsWith(QLatin1String("flatpak:"))) {
            // The instance directory lies under "run", which _createWatcher() passes to the
            // scanner as its second path. Its number comes from the same counter as the process
            // ids.
            const QString instance =
                QDir(root).filePath(QStringLiteral("run/1000/.flatpak/%1").arg(pid++));
            QDir().mkpath(instance);
            QFile info(instance + QStringLiteral("/info"));
            // A failing QVERIFY returns from this helper alone. The case is marked as failed, but
            // its caller carries on.
            QVERIFY(info.open(QIODevice::WriteOnly));
            // mid(8) drops the "flatpak:" prefix, so "flatpak:us.zoom.Zoom" is written as
            // name=us.zoom.Zoom.
            info.write("[Application]\nname=" + name.mid(8).toUtf8() + "\nruntime=runtime/x\n");
            continue;
        }
        const QString process = QDir(root).filePath(QString::number(pid++));
        QDir().mkpath(process);
        QFile comm(process + QStringLiteral("/comm"));
        QVERIFY(comm.open(QIODevice::WriteOnly));
        // The kernel ends `comm` with a newline too, so the scanner has to cope with it here as on
        // a real system.
        comm.write(name.toUtf8() + '\n');
    }
}

// A client recording from a source for as long as it lives.
class Recording
{
public:
    explicit Recording(const QString& source = QStringLiteral("@DEFAULT_SOURCE@"))
    {
        // parec writes the raw audio to its standard output. Discarding it keeps QProcess from
        // buffering the samples in memory.
        _process.setStandardOutputFile(QProcess::nullDevice());
        // start() does not wait for the stream to exist. Whoever needs the source to be in use has
        // to spin on a visible effect, such as a log line or sourceOutputCount().
        _process.start(QStringLiteral("parec"), {QStringLiteral("-d"), source});
    }
    ~Recording()
    {
        // kill() only sends the signal, and the wait makes sure the process is gone before
        // QProcess is destroyed. The watcher may hear of it later still, which is why the cases
        // wait for the falling edge separately.
        _process.kill();
        _process.waitForFinished();
    }

private:
    QProcess _process;
};

// Runs one pactl command to its end, so the server has accepted the change when this returns. A
// non-zero exit code fails the case.
void pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitCode(), 0);
}

// The short listing prints one line per recording stream, so the newlines are the count. If pactl
// cannot be run, the output is empty and the result is 0.
int sourceOutputCount()
{
    QProcess process;
    process.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                            QStringLiteral("source-outputs")});
    process.waitForFinished();
    return int(process.readAllStandardOutput().count('\n'));
}

} // namespace

// Each case builds its own process table, messenger and watcher with _createWatcher(), then drives
// the watcher directly or through its channel. The watcher works asynchronously, so the cases wait
// for its log lines before they take the next step or check the events.
class TestMeetingWatcher : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void risingEdges_data();
    void risingEdges();
    void switchingTheDefaultSourceWhileInUseFiresNothing();
    void launchesAndTerminationsAreNoticed();
    void channelMethods();

private:
    void _createWatcher(const QStringList& processes);
    void _listen();

    std::unique_ptr<QTemporaryDir> _processRoot;
    std::unique_ptr<runtime::BinaryMessenger> _messenger;
    std::unique_ptr<host::MeetingWatcher> _watcher;
    // Stays default-constructed in cases that never call _listen(), and cleanup() cancels it all
    // the same.
    runtime::EventSubscription _subscription;
    QVariantList _events;
    std::unique_ptr<test::LogCapture> _log;
};

void TestMeetingWatcher::init()
{
    // Capturing starts before a watcher exists, so the lines from its installation and start are
    // included.
    _log = std::make_unique<test::LogCapture>();
    _events.clear();
}

void TestMeetingWatcher::cleanup()
{
    // The order matters: the subscription is cancelled while its messenger still exists, the
    // watcher goes before the messenger it is installed on, and the process table is deleted only
    // when nobody scans it. The log goes last and so still captures what the teardown prints.
    _subscription.cancel();
    _watcher.reset();
    _messenger.reset();
    _processRoot.reset();
    _log.reset();
}

// Leaves the watcher installed but not started, so that a case can attach a listener or set the
// self-recording flag first.
void TestMeetingWatcher::_createWatcher(const QStringList& processes)
{
    _processRoot = std::make_unique<QTemporaryDir>();
    // The table is complete before the watcher is created, so its first scan already finds these
    // processes.
    writeProcessTable(_processRoot->path(), processes);
    _messenger = std::make_unique<runtime::BinaryMessenger>();
    _watcher = std::make_unique<host::MeetingWatcher>(
        std::make_unique<host::PulseMicrophoneActivity>(),
        host::MeetingAppScanner(_processRoot->path(), _processRoot->filePath("run")));
    _watcher->install(_messenger->hostEnd());
}

void TestMeetingWatcher::_listen()
{
    _subscription =
        runtime::EventChannel(_messenger->appEnd(), QStringLiteral("kt.meetingwatcher/events"))
            .listen({}, [this](const QVariant& event) { _events.append(event); });
    // The subscription reaches the host asynchronously. Without this wait an early rising edge
    // could be dropped for lack of a listener, as in the "no listener" row.
    QVERIFY(spinUntil([&] { return _log->contains("App side subscribed"); }));
}

// `recordings` is how often the microphone is put to use, `events` how many events the app must
// receive in total, and `line` the log text that explains the outcome.
void TestMeetingWatcher::risingEdges_data()
{
    QTest::addColumn<QStringList>("processes");
    QTest::addColumn<bool>("selfRecording");
    QTest::addColumn<bool>("listener");
    QTest::addColumn<int>("recordings");
    QTest::addColumn<int>("events");
    QTest::addColumn<QString>("line");

    // The scanner has to look past bash, which by itself counts as no meeting app in a later row.
    const QStringList zoom{QStringLiteral("bash"), QStringLiteral("zoom")};
    QTest::newRow("zoom runs, the microphone starts")
        << zoom << false << true << 1 << 1 << "firing meetingDetected app=us.zoom.xos";
    // The application keeps running between the two uses, so the event belongs to each rising edge
    // and not to the launch of the application.
    QTest::newRow("used, unused, used again")
        << zoom << false << true << 2 << 2 << "firing meetingDetected app=us.zoom.xos";
    QTest::newRow("teams for linux")
        << QStringList{QStringLiteral("teams-for-linux")} << false << true << 1 << 1
        << "firing meetingDetected app=com.microsoft.teams2";
    // There is no `comm` entry at all here. The Flatpak id us.zoom.Zoom must still be reported as
    // us.zoom.xos, the same id as for the plain process.
    QTest::newRow("zoom as a Flatpak")
        << QStringList{QStringLiteral("flatpak:us.zoom.Zoom")} << false << true << 1 << 1
        << "firing meetingDetected app=us.zoom.xos";
    QTest::newRow("our own recording") << zoom << true << true << 1 << 0
                                       << "rising edge, but this is our own recording — not firing";
    QTest::newRow("no meeting app")
        << QStringList{QStringLiteral("bash")} << false << true << 1 << 0
        << "rising edge, but no known meeting app is running — not firing";
    QTest::newRow("no listener")
        << zoom << false << false << 1 << 0
        << "rising edge for app=us.zoom.xos dropped: no App listener is attached";
}

void TestMeetingWatcher::risingEdges()
{
    QFETCH(QStringList, processes);
    QFETCH(bool, selfRecording);
    QFETCH(bool, listener);
    QFETCH(int, recordings);
    QFETCH(int, events);
    QFETCH(QString, line);

    _createWatcher(processes);
    if (listener) {
        _listen();
    }
    // Set before the start, so the very first edge is already judged with this flag.
    _watcher->setSelfRecording(selfRecording);
    _watcher->start();
    // Recording may begin only once the watcher has its device and a baseline of 0. A stream that
    // was there earlier would be part of the baseline and cause no rising edge.
    QVERIFY(spinUntil([&] { return _log->contains("watching: device="); }));
    QVERIFY(_log->contains("lastMicRunningSomewhere=0"));

    // The log counts are cumulative: with two recordings, the second pass waits for two rising and
    // two falling edges. The inner scope ends the recording, which is what causes the falling
    // edge.
    for (int i = 1; i <= recordings; ++i) {
        {
            Recording recording;
            QVERIFY(spinUntil([&] { return _log->count(risingEdge) == i; }));
        }
        // The microphone falls idle again: every event of this edge has arrived by now.
        QVERIFY(spinUntil([&] { return _log->count(fallingEdge) == i; }));
    }
    QCOMPARE(_events.size(), events);
    for (const QVariant& event : std::as_const(_events)) {
        QCOMPARE(event.toMap().value("type").toString(), QStringLiteral("meetingDetected"));
    }
    QVERIFY2(_log->contains(line), qPrintable(_log->lines().join('\n')));
    if (!listener) {
        // An event lost for want of a listener must be logged as critical, not merely mentioned.
        QVERIFY(_log->contains(line, QtCriticalMsg));
    }
}

// The watched state goes from 0 to 1 here only because the device changes. The watcher must take
// the new device's state as a fresh baseline instead of reporting a rising edge, although zoom
// runs and a listener is attached.
void TestMeetingWatcher::switchingTheDefaultSourceWhileInUseFiresNothing()
{
    // A second microphone, already in use by a call on it when it becomes the default.
    QProcess load;
    // A null sink brings a monitor source with it, here watcher_other.monitor, which can serve as
    // a second microphone.
    load.start(QStringLiteral("pactl"),
               {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=watcher_other")});
    QVERIFY(load.waitForFinished());
    // pactl prints the index of the loaded module, which is needed to unload it at the end.
    const QString module = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    QVERIFY(!module.isEmpty());

    _createWatcher({QStringLiteral("zoom")});
    _listen();
    _watcher->start();
    // One such line appears per device watched, so the counts 1, 2 and 3 mark the start and the
    // two switches.
    QVERIFY(spinUntil([&] { return _log->count("watching: device=") == 1; }));
    {
        const int outputs = sourceOutputCount();
        Recording call(QStringLiteral("watcher_other.monitor"));
        // The stream has to exist before the switch. If it began afterwards, it would be a genuine
        // rising edge on the new default source.
        QVERIFY(spinUntil([&] { return sourceOutputCount() > outputs; }));
        pactl({QStringLiteral("set-default-source"), QStringLiteral("watcher_other.monitor")});
        QVERIFY(spinUntil([&] { return _log->count("watching: device=") == 2; }));
        QVERIFY(
            _log->lines().filter("watching: device=").last().contains("lastMicRunningSomewhere=1"));
        // Switching back while the call still records covers the way from a busy device to another
        // one. It also restores the default source before the module is unloaded, since other
        // cases record from the default.
        pactl({QStringLiteral("set-default-source"), QStringLiteral("ci_mic")});
        QVERIFY(spinUntil([&] { return _log->count("watching: device=") == 3; }));
    }
    pactl({QStringLiteral("unload-module"), module});
    QVERIFY(!_log->contains(risingEdge));
    QVERIFY(_events.isEmpty());
}

void TestMeetingWatcher::launchesAndTerminationsAreNoticed()
{
    _createWatcher({QStringLiteral("bash")});
    _watcher->start();
    // Checked without waiting, so start() must have scanned the table by the time it returns.
    QVERIFY(_log->contains("seeded runningMeetingApps={}"));
    // Rewrites process 100 as bash and adds zoom as 101, the directory removed below to play its
    // exit.
    writeProcessTable(_processRoot->path(), {QStringLiteral("bash"), QStringLiteral("zoom")});
    QVERIFY(spinUntil([&] { return _log->contains("meeting app launched: us.zoom.xos"); }));
    QVERIFY(QDir(_processRoot->filePath("101")).removeRecursively());
    QVERIFY(spinUntil([&] { return _log->contains("meeting app terminated: us.zoom.xos"); }));
    _watcher->stop();
}

void TestMeetingWatcher::channelMethods()
{
    _createWatcher({});
    runtime::MethodChannel channel(_messenger->appEnd(), QStringLiteral("kt.meetingwatcher"));
    // Waits for the reply to each call, so the log can be checked right after it.
    auto call = [&](const QString& method, const QVariant& arguments = {}) {
        return test::awaitTask(channel.invokeMethod(method, arguments));
    };
    call(QStringLiteral("start"));
    call(QStringLiteral("start"));
    // Only the second start may find the watcher already observing. The two stops below mirror
    // this: just one of them finds it idle.
    QCOMPARE(_log->count("start() called (already observing=1)"), 1);
    call(QStringLiteral("stop"));
    call(QStringLiteral("stop"));
    QCOMPARE(_log->count("stop() called (observing=0)"), 1);
    call(QStringLiteral("setSelfRecording"), QVariantMap{{"active", true}});
    // QVariant would convert the text "yes" to true, so the host must insist on a real bool. Both
    // this call and the one without the key count as inactive, which makes the two
    // setSelfRecording(0) lines.
    call(QStringLiteral("setSelfRecording"), QVariantMap{{"active", "yes"}});
    call(QStringLiteral("setSelfRecording"), QVariantMap{});
    QCOMPARE(_log->count("setSelfRecording(1)"), 1);
    QCOMPARE(_log->count("setSelfRecording(0)"), 2);
    // The test session's default sink, a null sink, has a monitor.
    QCOMPARE(call(QStringLiteral("supportsSystemAudioCapture")), QVariant(true));
}

// Provides an event loop without a GUI, which the processes and the asynchronous waits need.
QTEST_GUILESS_MAIN(TestMeetingWatcher)
#include "test_meeting_watcher.moc"
