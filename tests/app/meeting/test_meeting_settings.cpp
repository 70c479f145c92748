// The meeting choices in the secure store and as the screens see them, and the rule by
// which they switch the host's watcher on and off (host end played by the test).

#include "fake_meeting_host.h"
#include "log_capture.h"
#include "meeting/meeting_settings.h"
#include "meeting/meeting_watcher_rule.h"
#include "memory_secure_store.h"

#include <QSignalSpy>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// The tests put entries into the keychain under these texts directly, so they must match the keys
// the preference store reads. If one differed, the "true" row of storedTextsRead would find no
// entry and read false.
const QString detectionKey = QStringLiteral("ketravo.meeting.detection_enabled");
const QString systemAudioKey = QStringLiteral("ketravo.meeting.system_audio_enabled");
const QString consentKey = QStringLiteral("ketravo.meeting.system_audio_consent_shown");
const QString watcher = QStringLiteral("kt.meetingwatcher");
const QString notificationsChannel = QStringLiteral("kt.notifications");

using Stored = QHash<QString, QString>;

// Holds one keychain with one preference store over it. Settings objects made from the same
// Fixture read the same entries, which is how a test plays a second start of the app.
struct Fixture
{
    // The entries are in the keychain before any settings object exists, so its first refresh
    // already sees them. The default empty hash stores nothing, which is not the same as storing
    // "false".
    explicit Fixture(const QHash<QString, QString>& stored = {})
    {
        for (auto entry = stored.cbegin(); entry != stored.cend(); ++entry) {
            keychain->put(entry.key(), entry.value());
        }
    }

    // Settings whose first read of the store has ended.
    std::unique_ptr<MeetingSettings> loadedSettings()
    {
        // Held by pointer so that the object keeps its address when returned; spies and the
        // watcher rule connect to that address.
        auto settings = std::make_unique<MeetingSettings>(store);
        // Any announcement made by the first load is over before the caller can attach a spy, so
        // spies count only what happens later.
        awaitTask(settings->refresh());
        return settings;
    }

    // Must stay declared above the store: members are initialised in declaration order, and the
    // store's initialiser copies this pointer.
    std::shared_ptr<MemorySecureStore> keychain = std::make_shared<MemorySecureStore>();
    std::shared_ptr<SecureMeetingPreferenceStore> store =
        std::make_shared<SecureMeetingPreferenceStore>(keychain);
};

// One more call on the watcher's channel, answered after everything sent before it: the
// test knows then that nothing else is on its way.
void roundTrip(FakeMeetingHost& host, NativeMeetingDetector& detector)
{
    // The value false has no meaning here, since the result is dropped. Only the moment at which
    // the answer arrives matters.
    host.answer(watcher, QStringLiteral("supportsSystemAudioCapture"), QVariant(false));
    // The host records this call too, so lists of expected watcher calls have to end with it.
    awaitTask(detector.supportsSystemAudioCapture());
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name plus "_data", and those
// data slots are not tests themselves. The first tests need only a keychain and settings; the
// later ones add a FakeMeetingHost with a detector, and where calls are compared they finish with
// roundTrip so that late calls are seen as well.
class TestMeetingSettings : public QObject
{
    Q_OBJECT

private slots:
    void storedTextsRead_data();
    void storedTextsRead();
    void loadingAnnouncesOnlyADifference();
    void settersStoreThenAnnounce_data();
    void settersStoreThenAnnounce();
    void notNowMicOnlyLeavesConsentShownAndSystemAudioOff();
    void lockedKeychainCountsAsFalseAndKeepsTheChoice();
    void captureSupportIsAnnouncedOnlyWhenItChanges();
    void watcherFollowsDetection_data();
    void watcherFollowsDetection();
    void storedDefaultsSendNothing();
    void systemAudioSupportComesFromTheHost_data();
    void systemAudioSupportComesFromTheHost();
};

void TestMeetingSettings::storedTextsRead_data()
{
    // An optional keeps "no entry" apart from an entry with some text. The values streamed into a
    // row must have exactly the column's type, hence the spelled-out std::optional<QString> in
    // each row.
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("value");

    QTest::newRow("true") << std::optional<QString>("true") << true;
    QTest::newRow("false") << std::optional<QString>("false") << false;
    // Only the exact lower-case text "true" reads as true. "yes" and "TRUE" are no errors, they
    // simply read as false.
    QTest::newRow("other text") << std::optional<QString>("yes") << false;
    QTest::newRow("upper case") << std::optional<QString>("TRUE") << false;
    QTest::newRow("nothing stored") << std::optional<QString>() << false;
}

void TestMeetingSettings::storedTextsRead()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, value);

    // Each key gets its own Fixture, so the entry put for one key cannot be what makes the next
    // one read true.
    for (const QString& key : {detectionKey, systemAudioKey, consentKey}) {
        Fixture fixture;
        if (stored) {
            fixture.keychain->put(key, *stored);
        }
        const auto settings = fixture.loadedSettings();
        // Picks the getter that belongs to the key under test; the last branch is the one for
        // consentKey.
        const bool read = key == detectionKey     ? settings->detectionEnabled()
                          : key == systemAudioKey ? settings->systemAudioEnabled()
                                                  : settings->systemAudioConsentShown();
        QCOMPARE(read, value);
    }
}

void TestMeetingSettings::loadingAnnouncesOnlyADifference()
{
    Fixture fixture;
    const auto settings = fixture.loadedSettings();
    QSignalSpy changes(settings.get(), &MeetingSettings::changed);
    // The store holds what the first load read, so reading it again finds no difference and must
    // stay silent.
    awaitTask(settings->refresh());
    QCOMPARE(changes.size(), 0);

    // Written by the other engine meanwhile: two values change, one announcement.
    fixture.keychain->put(detectionKey, QStringLiteral("true"));
    fixture.keychain->put(consentKey, QStringLiteral("true"));
    awaitTask(settings->refresh());
    // Detection and consent both went from false to true in one refresh, and the signal came once,
    // not once per value.
    QCOMPARE(changes.size(), 1);
    QVERIFY(settings->detectionEnabled());
    QVERIFY(!settings->systemAudioEnabled());
    QVERIFY(settings->systemAudioConsentShown());
    awaitTask(settings->refresh());
    // The spy's count adds up over the whole test, so a count still at 1 means that this last
    // refresh announced nothing.
    QCOMPARE(changes.size(), 1);
}

void TestMeetingSettings::settersStoreThenAnnounce_data()
{
    // The column holds the setter call itself. The lambdas are not coroutines: they pass on the
    // task the setter returns, and the test awaits it while the settings are still alive.
    QTest::addColumn<std::function<QCoro::Task<void>(MeetingSettings&)>>("set");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    // Tells whether the settings hold the value the row expects, so it has to return true in every
    // row. The "detection off" row therefore negates the getter.
    QTest::addColumn<std::function<bool(const MeetingSettings&)>>("field");

    using Set = std::function<QCoro::Task<void>(MeetingSettings&)>;
    using Field = std::function<bool(const MeetingSettings&)>;
    QTest::newRow("detection on") << Set([](MeetingSettings& s) {
        return s.setDetectionEnabled(true);
    }) << detectionKey << "true" << Field(&MeetingSettings::detectionEnabled);
    // Detection already reads false here, as the test starts with an empty keychain. The row still
    // expects "false" to be stored and one announcement: a setter announces even when the value
    // stays the same, unlike refresh.
    QTest::newRow("detection off")
        << Set([](MeetingSettings& s) { return s.setDetectionEnabled(false); }) << detectionKey
        << "false" << Field([](const MeetingSettings& s) { return !s.detectionEnabled(); });
    QTest::newRow("system audio on")
        << Set([](MeetingSettings& s) { return s.setSystemAudioEnabled(true); }) << systemAudioKey
        << "true" << Field(&MeetingSettings::systemAudioEnabled);
    QTest::newRow("consent shown")
        << Set([](MeetingSettings& s) { return s.markSystemAudioConsentShown(); }) << consentKey
        << "true" << Field(&MeetingSettings::systemAudioConsentShown);
}

void TestMeetingSettings::settersStoreThenAnnounce()
{
    QFETCH(std::function<QCoro::Task<void>(MeetingSettings&)>, set);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(std::function<bool(const MeetingSettings&)>, field);

    Fixture fixture;
    const auto settings = fixture.loadedSettings();
    QSignalSpy changes(settings.get(), &MeetingSettings::changed);
    awaitTask(set(*settings));
    // Comparing with an optional makes a missing entry fail as well, not only a wrong text.
    QCOMPARE(fixture.keychain->entry(key), std::optional(stored));
    QVERIFY(field(*settings));
    QCOMPARE(changes.size(), 1);
}

void TestMeetingSettings::notNowMicOnlyLeavesConsentShownAndSystemAudioOff()
{
    // Detection is on, as it is for a user who gets as far as the consent screen.
    Fixture fixture({{detectionKey, "true"}});
    const auto settings = fixture.loadedSettings();
    // The consent screen always marks itself seen; "Not now" enables nothing.
    awaitTask(settings->markSystemAudioConsentShown());
    QVERIFY(settings->systemAudioConsentShown());
    QVERIFY(!settings->systemAudioEnabled());
    // Not even "false" may be written: marking consent touches its own key alone, and system audio
    // stays without an entry.
    QCOMPARE(fixture.keychain->entry(systemAudioKey), std::nullopt);
    // And so it reads at the next start.
    const auto next = fixture.loadedSettings();
    QVERIFY(next->systemAudioConsentShown());
    QVERIFY(!next->systemAudioEnabled());
}

void TestMeetingSettings::lockedKeychainCountsAsFalseAndKeepsTheChoice()
{
    Fixture fixture({{detectionKey, "true"}});
    // Locked only after the constructor has put the entry, so the choice is there but cannot be
    // read.
    fixture.keychain->setLocked(true);
    // Has to exist before the settings load, because the failed read is logged during that load.
    LogCapture log;
    const auto settings = fixture.loadedSettings();
    QVERIFY(!settings->detectionEnabled());
    // The text stops after "failed: ", so the test does not depend on how the reason is worded.
    // The line is expected at debug level.
    QVERIFY(log.contains(QStringLiteral("[MeetingPref] read ketravo.meeting.detection_enabled "
                                        "failed: "),
                         QtDebugMsg));

    QSignalSpy changes(settings.get(), &MeetingSettings::changed);
    // The keychain is still locked, so this write fails. The task must end normally all the same,
    // with the new value in memory and announced once; the choice then holds for this run.
    awaitTask(settings->setSystemAudioEnabled(true));
    QVERIFY(settings->systemAudioEnabled());
    QCOMPARE(changes.size(), 1);
    QVERIFY(log.contains(QStringLiteral("[MeetingPref] write ketravo.meeting.system_audio_enabled "
                                        "failed: "),
                         QtDebugMsg));
}

void TestMeetingSettings::captureSupportIsAnnouncedOnlyWhenItChanges()
{
    Fixture fixture;
    const auto settings = fixture.loadedSettings();
    QSignalSpy changes(settings.get(), &MeetingSettings::changed);
    // Support starts out as false, so setting false is no change and stays silent.
    settings->setSystemAudioCaptureSupported(false);
    QCOMPARE(changes.size(), 0);
    settings->setSystemAudioCaptureSupported(true);
    // The repeated true adds nothing: false, true, true makes one announcement in all. The setters
    // that store a choice behave differently and announce each call.
    settings->setSystemAudioCaptureSupported(true);
    QCOMPARE(changes.size(), 1);
    QVERIFY(settings->systemAudioCaptureSupported());
    // Never stored: it is the host's answer of this run.
    QCOMPARE(fixture.keychain->entry(QStringLiteral("ketravo.meeting.system_audio_supported")),
             std::nullopt);
}

void TestMeetingSettings::watcherFollowsDetection_data()
{
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<std::function<QCoro::Task<void>(MeetingSettings&)>>("change");
    // Lists the calls in the order the host should get them, without the closing
    // supportsSystemAudioCapture that the test appends itself.
    QTest::addColumn<QStringList>("watcherCalls");
    QTest::addColumn<QStringList>("notificationCalls");

    using Change = std::function<QCoro::Task<void>(MeetingSettings&)>;
    const QStringList none;
    // Starting the watcher goes together with asking for permission to notify; stopping it, as the
    // next row shows, asks for nothing.
    QTest::newRow("detection switched on")
        << Stored{} << Change([](MeetingSettings& s) { return s.setDetectionEnabled(true); })
        << QStringList{"start"} << QStringList{"requestAuthorization"};
    QTest::newRow("detection switched off")
        << Stored{{detectionKey, "true"}}
        << Change([](MeetingSettings& s) { return s.setDetectionEnabled(false); })
        << QStringList{"stop"} << none;
    // Harmless for the host, which takes a repeated start calmly.
    QTest::newRow("system audio toggled while detecting")
        << Stored{{detectionKey, "true"}}
        << Change([](MeetingSettings& s) { return s.setSystemAudioEnabled(true); })
        << QStringList{"start"} << QStringList{"requestAuthorization"};
    // The rule acts on every announcement, not only when detection flips. With detection off,
    // marking consent therefore sends a stop although nothing was started.
    QTest::newRow("consent marked while not detecting")
        << Stored{} << Change([](MeetingSettings& s) { return s.markSystemAudioConsentShown(); })
        << QStringList{"stop"} << none;
}

void TestMeetingSettings::watcherFollowsDetection()
{
    // The alias is needed here: the comma in QHash<QString, QString> would split the macro's
    // arguments.
    QFETCH(Stored, stored);
    QFETCH(std::function<QCoro::Task<void>(MeetingSettings&)>, change);
    QFETCH(QStringList, watcherCalls);
    QFETCH(QStringList, notificationCalls);

    // Declared first so that it is destroyed last, after the detector and notifications that use
    // its app end.
    FakeMeetingHost host;
    NativeMeetingDetector detector(host.appEnd());
    NativeMeetingNotifications notifications(host.appEnd());
    Fixture fixture(stored);
    const auto settings = fixture.loadedSettings();
    // Attached after the first load, so only the change made below reaches the rule. Attaching
    // sends nothing by itself: the row with detection stored as on expects a single start, the one
    // caused by the change.
    followMeetingSettings(*settings, detector, notifications);

    awaitTask(change(*settings));
    // Waits until the expected number of calls has come in. More calls than expected would not be
    // noticed here, which is why the round trip and the full comparison follow.
    QVERIFY(host.waitForCalls(watcher, watcherCalls.size()));
    QVERIFY(host.waitForCalls(notificationsChannel, notificationCalls.size()));
    roundTrip(host, detector);
    QCOMPARE(host.methods(watcher), watcherCalls + QStringList{"supportsSystemAudioCapture"});
    QCOMPARE(host.methods(notificationsChannel), notificationCalls);
}

void TestMeetingSettings::storedDefaultsSendNothing()
{
    FakeMeetingHost host;
    NativeMeetingDetector detector(host.appEnd());
    NativeMeetingNotifications notifications(host.appEnd());
    Fixture fixture({{detectionKey, "false"}});
    MeetingSettings settings(fixture.store);
    // Here the rule is attached before the first refresh, the other way round from
    // watcherFollowsDetection, so an announcement made by loading would reach it. The stored
    // "false" equals the starting value, so there is none and no stop is sent.
    followMeetingSettings(settings, detector, notifications);
    awaitTask(settings.refresh());
    roundTrip(host, detector);
    QCOMPARE(host.methods(watcher), QStringList{"supportsSystemAudioCapture"});
    QCOMPARE(host.methods(notificationsChannel), QStringList());
}

void TestMeetingSettings::systemAudioSupportComesFromTheHost_data()
{
    // False takes the host's handler away, so the question meets nobody who could answer it.
    QTest::addColumn<bool>("hostAnswers");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<bool>("supported");

    QTest::newRow("supported") << true << QVariant(true) << true;
    QTest::newRow("unsupported") << true << QVariant(false) << false;
    // Without a clear true from the host, support counts as false, whether the answer is null or
    // there is no host at all.
    QTest::newRow("null answer") << true << QVariant() << false;
    QTest::newRow("no host") << false << QVariant() << false;
}

void TestMeetingSettings::systemAudioSupportComesFromTheHost()
{
    QFETCH(bool, hostAnswers);
    QFETCH(QVariant, answer);
    QFETCH(bool, supported);

    FakeMeetingHost host;
    host.answer(watcher, QStringLiteral("supportsSystemAudioCapture"), answer);
    if (!hostAnswers) {
        host.removeHandler(watcher);
    }
    NativeMeetingDetector detector(host.appEnd());
    Fixture fixture;
    const auto settings = fixture.loadedSettings();
    // Asks the detector and puts the result into the settings. They start at false, so the
    // "supported" row is the one that proves the answer gets through; the others also show that
    // the task ends without an exception.
    awaitTask(askSystemAudioSupport(detector, *settings));
    QCOMPARE(settings->systemAudioCaptureSupported(), supported);
}

// Runs the tests with an event loop but without a GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestMeetingSettings)
#include "test_meeting_settings.moc"
