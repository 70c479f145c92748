// The transcription policy's pick, the host bridge's answers, the cloud transcriber against
// the dev server, and when the voice AI consent is asked for.

#include "api/api_client.h"
#include "api/api_error.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "spin_until.h"
#include "transcription/cloud_transcriber.h"
#include "transcription/host_whisper_transcriber.h"
#include "transcription/transcription_policy.h"
#include "transcription/voice_ai_consent.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <ketravo/runtime/binary_messenger.h>
#include <ketravo/runtime/channel_errors.h>

using namespace ketravo;
using namespace ketravo::test;

// The row tables store their cells by metatype, so these declarations are what let an optional
// string, absent or present, travel from a _data slot to QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(TranscriptionResult)

namespace {

// Tests write raw text under this key, beneath the preference store, so it must stay equal to the
// key that SecureCloudAiPreferenceStore reads. If the two drift apart, the policy rows that expect
// the local transcriber still pass and only the "true" cases show it.
const QString cloudAllowedKey = QStringLiteral("ketravo.voice_ai.cloud_allowed");

// Answers isOnline() from the `online` field at the moment of the call. Setting the field
// publishes nothing on the stream, so a test steers only the code that asks, not code that waits
// for a change.
class SwitchableConnectivity final : public ConnectivityMonitor
{
public:
    QCoro::Task<bool> isOnline() override { co_return online; }
    ChangeStream<bool>& onlineChanges() override { return _changes; }

    bool online = true;

private:
    ChangeStream<bool> _changes{true};
};

// Member order matters: `store` is built from `secureStore`, which therefore has to be declared
// above it. Tests also create the fixture before the policy, so that the policy is destroyed
// first, while the objects it was given still exist.
struct PolicyFixture
{
    std::shared_ptr<MemorySecureStore> secureStore = std::make_shared<MemorySecureStore>();
    SecureCloudAiPreferenceStore store{secureStore};
    // Both transcribers have the same type and no recording is ever passed to them; the tests tell
    // them apart by address alone.
    LocalWhisperTranscriber local;
    LocalWhisperTranscriber cloud;
    SwitchableConnectivity connectivity;
};

// What the host end answers on "kt.whisper" in the bridge tests.
enum class HostAnswer
{
    reply,
    nullReply,
    // The channel is created but gets no handler, so the list of recorded calls stays empty and
    // the checks on it are skipped.
    noHandler,
    errorReply,
    unknownMethod,
};

} // namespace

// The macro specialises a Qt template, which has to happen at global scope, hence its place after
// the unnamed namespace is closed.
Q_DECLARE_METATYPE(HostAnswer)

class TestTranscription : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slot without the _data suffix once for each of these rows. Consent and
    // connectivity must both hold: "true" while offline stays local, and so does anything stored
    // other than "true".
    void policyPicksTheCloudOnlyWhenAllowedAndOnline_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("cloud");

        QTest::newRow("nothing stored, online") << std::optional<QString>() << true << false;
        QTest::newRow("false, online") << std::optional(QStringLiteral("false")) << true << false;
        QTest::newRow("empty text, online") << std::optional(QString()) << true << false;
        QTest::newRow("true, offline") << std::optional(QStringLiteral("true")) << false << false;
        QTest::newRow("true, online") << std::optional(QStringLiteral("true")) << true << true;
    }

    void policyPicksTheCloudOnlyWhenAllowedAndOnline()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, online);
        QFETCH(bool, cloud);

        PolicyFixture f;
        // Skipping the write leaves the key absent, which is a different case from a key that
        // holds empty text.
        if (stored) {
            f.secureStore->put(cloudAllowedKey, *stored);
        }
        f.connectivity.online = online;
        // The stored text and the connectivity are in place before the policy exists, so whatever
        // it reads while being built already matches the row.
        TranscriptionPolicy policy(f.local, f.cloud, f.store, f.connectivity);
        Transcriber* picked = awaitTask(policy.pickForDraft());
        QCOMPARE(picked, cloud ? static_cast<Transcriber*>(&f.cloud) : &f.local);
        // cloudAllowed() reports the stored choice, not the pick: for "true, offline" the pick is
        // local and yet this must become true. An absent value compares unequal to "true" and so
        // expects false. The check polls because the value may settle after the pick has returned.
        QVERIFY(spinUntil([&] { return policy.cloudAllowed() == (stored == u"true"); }));
    }

    // The second write goes straight to the secure store, past setCloudAllowed(), so the policy
    // hears nothing of it. The pick changes only if pickForDraft() reads the store again; a choice
    // remembered from the first pick would fail here.
    void policyReadsTheChoiceOnEveryPick()
    {
        PolicyFixture f;
        TranscriptionPolicy policy(f.local, f.cloud, f.store, f.connectivity);
        QCOMPARE(awaitTask(policy.pickForDraft()), &f.local);
        f.secureStore->put(cloudAllowedKey, QStringLiteral("true"));
        QCOMPARE(awaitTask(policy.pickForDraft()), &f.cloud);
    }

    void setCloudAllowedAnnouncesEvenWhenTheWriteFails()
    {
        PolicyFixture f;
        TranscriptionPolicy policy(f.local, f.cloud, f.store, f.connectivity);
        QSignalSpy changes(&policy, &TranscriptionPolicy::cloudAllowedChanged);
        // From here the store refuses writes. The policy must still change its value in memory
        // from false to true and emit one signal, so the user's choice holds for this run even
        // though it could not be saved.
        f.secureStore->setLocked(true);
        // The capture has to exist before the call, or the line about the failed write would be
        // missed.
        LogCapture log;
        awaitTask(policy.setCloudAllowed(true));
        QVERIFY(policy.cloudAllowed());
        QCOMPARE(changes.count(), 1);
        QVERIFY(std::any_of(log.lines().begin(), log.lines().end(), [](const QString& line) {
            return line.startsWith(QStringLiteral("[CloudAiPref] write failed: "));
        }));
        // Repeating the same value is no change, so the count stays at 1 although this write is
        // refused as well.
        awaitTask(policy.setCloudAllowed(true));
        QCOMPARE(changes.count(), 1);
    }

    // The first four rows vary the reply map: a missing language becomes an absent optional, while
    // a missing text becomes an empty string. The last four are failures, and they all collapse
    // into a default result instead of an exception.
    void hostBridgeAnswers_data()
    {
        QTest::addColumn<HostAnswer>("answer");
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<TranscriptionResult>("expected");

        QTest::newRow("text and language")
            << HostAnswer::reply
            << QVariant(QVariantMap{{"text", "hello there"}, {"language", "de"}})
            << TranscriptionResult{QStringLiteral("hello there"), QStringLiteral("de")};
        QTest::newRow("empty text, language en")
            << HostAnswer::reply << QVariant(QVariantMap{{"text", ""}, {"language", "en"}})
            << TranscriptionResult{QString(), QStringLiteral("en")};
        QTest::newRow("no language") << HostAnswer::reply << QVariant(QVariantMap{{"text", "hi"}})
                                     << TranscriptionResult{QStringLiteral("hi"), std::nullopt};
        QTest::newRow("no text") << HostAnswer::reply << QVariant(QVariantMap{{"language", "en"}})
                                 << TranscriptionResult{QString(), QStringLiteral("en")};
        QTest::newRow("null reply") << HostAnswer::nullReply << QVariant() << TranscriptionResult{};
        QTest::newRow("no handler") << HostAnswer::noHandler << QVariant() << TranscriptionResult{};
        QTest::newRow("error reply")
            << HostAnswer::errorReply << QVariant() << TranscriptionResult{};
        QTest::newRow("unknown method")
            << HostAnswer::unknownMethod << QVariant() << TranscriptionResult{};
    }

    void hostBridgeAnswers()
    {
        QFETCH(HostAnswer, answer);
        QFETCH(QVariant, reply);
        QFETCH(TranscriptionResult, expected);

        // One messenger carries both ends in this process, so no real host is needed. It is
        // declared before the channel and the transcriber so that it outlives them.
        runtime::BinaryMessenger messenger;
        runtime::MethodChannel host(messenger.hostEnd(), QStringLiteral("kt.whisper"));
        QList<runtime::MethodCall> calls;
        if (answer != HostAnswer::noHandler) {
            host.setMethodCallHandler([&](runtime::MethodCall call) -> QCoro::Task<QVariant> {
                // Recorded before either throw, so that the failing rows can also prove that the
                // request reached the host.
                calls.append(call);
                if (answer == HostAnswer::errorReply) {
                    // Inside a coroutine the exception is kept in the returned task and surfaces
                    // when that task is awaited, so the channel sees a failed answer rather than a
                    // throwing call.
                    throw runtime::PlatformError(QStringLiteral("whisper_failed"),
                                                 QStringLiteral("model missing"));
                }
                if (answer == HostAnswer::unknownMethod) {
                    throw runtime::NotImplementedError(QStringLiteral("kt.whisper"), call.method);
                }
                co_return answer == HostAnswer::nullReply ? QVariant() : reply;
            });
        }
        HostWhisperTranscriber transcriber(messenger.appEnd());
        const TranscriptionResult result =
            awaitTask(transcriber.transcribe(QStringLiteral("/data/recordings/rec_1.m4a")));
        QCOMPARE(result, expected);
        // Exactly one call is expected even when the host fails, which rules out a retry. Without
        // a handler the list is empty and front() would not be valid.
        if (answer != HostAnswer::noHandler) {
            QCOMPARE(calls.size(), 1);
            QCOMPARE(calls.front().method, QStringLiteral("transcribe"));
            QCOMPARE(calls.front().arguments,
                     QVariant(QVariantMap{{"path", "/data/recordings/rec_1.m4a"}}));
        }
    }

    void cloudTranscriberUsesTheServer()
    {
        DevServerProcess server;
        MemoryTokenStore tokens;
        tokens.updateAccessToken(server.demoAccessToken(), std::nullopt);
        ApiClient client(AppConfig(AppEnvironment::localDev, server.baseUrl().toString()), tokens);
        HttpNotesApi api(client);
        CloudTranscriber transcriber(api);
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("rec.m4a"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4000, 'a'));
        // Closing flushes the buffered bytes to disk; the transcriber opens the same path by
        // itself and could otherwise find a shorter file.
        file.close();

        const TranscriptionResult result = awaitTask(transcriber.transcribe(path));
        QVERIFY(!result.text.isEmpty());
        QCOMPARE(result.language, std::optional(QStringLiteral("en")));

        // Set only after the successful request, because from here on requests under this path
        // prefix are answered with 503. Unlike the host bridge, which turns failures into an empty
        // result, the cloud transcriber lets the ApiException through to its caller.
        server.control(QStringLiteral("/__test/faults"),
                       {{"path_prefix", "/api/v1/user-notes/transcribe"}, {"status", 503}});
        QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(transcriber.transcribe(path)));
    }

    // A stored refusal counts as an answer just as a stored "true" does. The last row has nothing
    // stored but a screen that is gone, and then no dialog may open.
    void consentIsAskedOnlyWhileNothingIsStored_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("mounted");
        QTest::addColumn<bool>("shown");

        QTest::newRow("nothing stored") << std::optional<QString>() << true << true;
        QTest::newRow("stored false") << std::optional(QStringLiteral("false")) << true << false;
        QTest::newRow("stored true") << std::optional(QStringLiteral("true")) << true << false;
        QTest::newRow("screen gone") << std::optional<QString>() << false << false;
    }

    void consentIsAskedOnlyWhileNothingIsStored()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, mounted);
        QFETCH(bool, shown);

        PolicyFixture f;
        if (stored) {
            f.secureStore->put(cloudAllowedKey, *stored);
        }
        int dialogs = 0;
        VoiceAiConsentPrompt prompt{
            [mounted] { return mounted; },
            [&dialogs](SecureCloudAiPreferenceStore& store) -> QCoro::Task<void> {
                ++dialogs;
                co_await store.setAllowed(false);
            }};
        awaitTask(ensureVoiceAiConsent(prompt, f.store));
        QCOMPARE(dialogs, shown ? 1 : 0);
        if (shown) {
            // An optional holding false means "refused", while an empty optional means "not asked
            // yet"; the second call below stays silent only because the two are kept apart.
            QCOMPARE(awaitTask(f.store.isAllowed()), std::optional(false));
            awaitTask(ensureVoiceAiConsent(prompt, f.store));
            QCOMPARE(dialogs, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestTranscription)
#include "test_transcription.moc"
