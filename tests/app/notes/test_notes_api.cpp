// HttpNotesApi end to end against the dev server: every operation, failures
// as ApiException, both audio upload transports with their fallbacks, the
// server's processing announced on the event stream, and the answers the
// server gives for a note's audio and its storage links.

#include "api/api_client.h"
#include "api/api_error.h"
#include "api/file_body.h"
#include "api/http_stream.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "log_capture.h"
#include "memory_token_store.h"
#include "notes/notes_api.h"

#include <QEventLoop>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>
#include <functional>
#include <map>
#include <memory>
#include <optional>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::LogCapture;
using ketravo::test::MemoryTokenStore;

namespace {

// What the server answered, before any client of the app interprets it. The status is 0 when no
// HTTP answer came, and location is empty without a Location header.
struct RawAnswer
{
    int status = 0;
    QByteArray location;
    QByteArray body;
};

// One request outside the app's clients, with redirects left unfollowed.
RawAnswer rawRequest(const QByteArray& method, const QUrl& url, const QByteArray& bearer = {},
                     const QByteArray& body = {})
{
    // A manager of its own keeps the token and the settings of the ApiClient out of the request.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // If Qt followed the redirect, the caller would see the final answer and lose the 302 and its
    // Location.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // An empty bearer sends no Authorization header at all, which the storage links and the 401
    // check in audioUrlAnswers depend on.
    if (!bearer.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + bearer);
    }
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    RawAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                     reply->rawHeader("Location"), reply->readAll()};
    reply->deleteLater();
    return answer;
}

// One event from the stream; the payload is JSON null when the event has none, as with
// note.deleted.
struct StreamedEvent
{
    QString type;
    Json payload;
};

} // namespace

// One dev server serves the whole run, while init() resets it and builds a new token store,
// client, API and temporary folder for each test and each data row. Tests act through _api, steer
// the server with _control and _fault, and check what it holds with rawRequest. The token is the
// one value carried from test to test, so a test that expires it has to store the new one in
// _token.
class TestNotesApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listReadsPagesOfAHundred();
    void noteRoundTrip();
    void failuresReachTheCallerAsApiException_data();
    void failuresReachTheCallerAsApiException();
    void notebooks();
    void uploadWithoutProcessingGoesStraightToTheServer();
    void uploadMeetingAnExpiredTokenIsSentWholeAfterTheRefresh();
    void presignedUploadIsProcessedAndAnnounced();
    void unavailablePresignFallsBackToMultipart_data();
    void unavailablePresignFallsBackToMultipart();
    void otherPresignFailuresPropagate();
    void transcribeCreatesNoNote();
    void audioUrlAnswers_data();
    void audioUrlAnswers();
    void storageLinksAreChecked_data();
    void storageLinksAreChecked();
    void partTypesFollowTheFileExtension_data();
    void partTypesFollowTheFileExtension();

private:
    void _control(const QString& path, const QJsonObject& body = {});
    void _fault(const QString& method, const QString& pathPrefix, int status);
    VoiceNote _newVoiceNote();
    QString _recording(const QByteArray& bytes);
    QByteArray _storedAudio(const VoiceNote& note);
    std::shared_ptr<HttpStream> _openEvents();
    QList<StreamedEvent> _eventsUntil(HttpStream& stream, const QString& lastType);

    // Optional so that the process starts in initTestCase and not when the test object is
    // constructed.
    std::optional<DevServerProcess> _server;
    // The demo user's access token as bytes: init() seeds the token store with it and rawRequest
    // sends it as the bearer.
    QByteArray _token;
    // The client is built on this store and the API on the client. The members are declared in
    // that order, so their destruction in reverse order is right as well.
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpNotesApi> _api;
    // Holds the file written by _recording and deletes it with the folder in cleanup().
    std::unique_ptr<QTemporaryDir> _files;
};

void TestNotesApi::initTestCase()
{
    _server.emplace();
    _token = _server->demoAccessToken().toUtf8();
}

void TestNotesApi::init()
{
    _control(QStringLiteral("/__test/reset"));
    // No delay between the processing steps, so the tests that wait for events finish quickly. It
    // comes after the reset, so the reset cannot undo it.
    _control(QStringLiteral("/__test/notes/processing"), {{"step_delay_ms", 0}});
    _tokens = std::make_unique<MemoryTokenStore>();
    _tokens->updateAccessToken(QString::fromUtf8(_token), std::nullopt);
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    _api = std::make_unique<HttpNotesApi>(*_client);
    _files = std::make_unique<QTemporaryDir>();
}

// Releases in reverse order of use: the API before its client, the client before the token store.
void TestNotesApi::cleanup()
{
    _api.reset();
    _client.reset();
    _tokens.reset();
    _files.reset();
}

void TestNotesApi::_control(const QString& path, const QJsonObject& body)
{
    _server->control(path, body);
}

void TestNotesApi::_fault(const QString& method, const QString& pathPrefix, int status)
{
    _control(QStringLiteral("/__test/faults"),
             {{"method", method}, {"path_prefix", pathPrefix}, {"status", status}});
}

// Creates a voice note without a file. Its 4.5 seconds return as the 4500 expected in
// presignedUploadIsProcessedAndAnnounced, so the two must be changed together.
VoiceNote TestNotesApi::_newVoiceNote()
{
    VoiceNoteCreate create;
    create.noteType = QStringLiteral("voice");
    create.audioDurationSeconds = 4.5;
    return awaitTask(_api->create(create));
}

// The file name is fixed, so a second call in the same test overwrites the first recording. The
// file object closes on return, which flushes the bytes before the caller uploads them.
QString TestNotesApi::_recording(const QByteArray& bytes)
{
    const QString path = _files->filePath(QStringLiteral("voice note.m4a"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        // The helper returns a value, so it cannot use QVERIFY, which returns nothing; qFatal ends
        // the whole run instead.
        qFatal("cannot write the recording");
    }
    return path;
}

// Fetches the audio in two steps: the note's address with the token, then the storage link from
// the redirect without it, because storage refuses an Authorization header. The note must have an
// audioUrl, which is a path added to the server's base address. Any answer other than 302 gives
// empty bytes, so the caller's comparison with the recording fails.
QByteArray TestNotesApi::_storedAudio(const VoiceNote& note)
{
    const RawAnswer redirect =
        rawRequest("GET", QUrl(_server->baseUrl().toString() + *note.audioUrl), _token);
    if (redirect.status != 302) {
        return {};
    }
    return rawRequest("GET", QUrl(QString::fromUtf8(redirect.location))).body;
}

// Asks for a streamed response, so the body can be read piece by piece while the server keeps it
// open. Tests call this before their first change so that no event is missed.
std::shared_ptr<HttpStream> TestNotesApi::_openEvents()
{
    RequestOptions options;
    options.responseType = ResponseType::stream;
    const HttpResponse response =
        awaitTask(_client->authenticated().get(QStringLiteral("/api/v1/events"), options));
    return response.stream;
}

// Collects events until the latest has type lastType, which is included. If the stream ends first,
// the events so far are returned and the caller's comparison shows what is missing.
QList<StreamedEvent> TestNotesApi::_eventsUntil(HttpStream& stream, const QString& lastType)
{
    QList<StreamedEvent> events;
    QByteArray pending;
    while (events.isEmpty() || events.last().type != lastType) {
        const std::optional<QByteArray> piece = awaitTask(stream.next());
        if (!piece) {
            break;
        }
        // A piece can end in the middle of an event or hold several; whatever is incomplete waits
        // in pending for the next piece.
        pending += *piece;
        qsizetype end = 0;
        // An empty line ends an event in the event stream format, so each "\n\n" completes a
        // block; the + 2 below removes that separator too.
        while ((end = pending.indexOf("\n\n")) >= 0) {
            const QByteArray block = pending.left(end);
            pending.remove(0, end + 2);
            // Blocks without data are skipped. The prefix "data: " is 6 characters long, and all
            // that follows it in the block is parsed as one JSON value.
            const qsizetype data = block.indexOf("data: ");
            if (data < 0) {
                continue;
            }
            const Json event = Json::parse(block.mid(data + 6).toStdString());
            events.append({QString::fromStdString(event["type"].get<std::string>()),
                           event.value("payload", Json())});
        }
    }
    return events;
}

// 101 notes are one more than a page holds, so the first page must be full and the total must
// still count the note that is not on it.
void TestNotesApi::listReadsPagesOfAHundred()
{
    VoiceNoteCreate create;
    create.noteType = QStringLiteral("text");
    for (int i = 0; i < 101; ++i) {
        awaitTask(_api->create(create));
    }

    const VoiceNotePage first = awaitTask(_api->list());
    QCOMPARE(first.items.size(), 100);
    QCOMPARE(first.total, std::optional<qint64>(101));

    // The argument is an offset: skipping 100 of 101 notes leaves one, and that one must not be on
    // the first page too.
    const VoiceNotePage rest = awaitTask(_api->list(100));
    QCOMPARE(rest.items.size(), 1);
    QVERIFY(!std::any_of(first.items.begin(), first.items.end(),
                         [&](const VoiceNote& note) { return note.uid == rest.items[0].uid; }));
}

void TestNotesApi::noteRoundTrip()
{
    // Opened before anything is created, so the stream covers the whole life of the note.
    const std::shared_ptr<HttpStream> events = _openEvents();
    const NotebookDto notebook =
        awaitTask(_api->createNotebook(QStringLiteral("#3366ff"), QStringLiteral("Work")));
    VoiceNoteCreate create;
    create.noteType = QStringLiteral("voice");
    create.title = QStringLiteral("Standup");
    create.notebookUid = notebook.uid;
    // A time with milliseconds and an offset of one hour: 09:30:00.250 here is 08:30:00.250 in
    // UTC. The comparison below converts both sides, so the server may answer in another offset.
    create.recordedAt = QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0, 250), QTimeZone(3600));
    create.language = QStringLiteral("en");
    create.audioDurationSeconds = 61.5;
    const VoiceNote created = awaitTask(_api->create(create));
    QCOMPARE(created.title, std::optional<QString>(QStringLiteral("Standup")));
    QCOMPARE(created.notebookName, std::optional<QString>(QStringLiteral("Work")));
    QCOMPARE(created.recordedAt->toUTC(), create.recordedAt->toUTC());
    QCOMPARE(created.audioDurationSeconds, std::optional<double>(61.5));
    QCOMPARE(created.noteStatus(), NoteStatus::draft);
    // True for a voice note before any upload; it is hasAudioFile that tells whether a file has
    // arrived.
    QVERIFY(created.hasAudio);

    // The title is not set here, and the check at the end of this block shows that an unset field
    // leaves the stored value alone.
    VoiceNoteUpdate changes;
    changes.content = QStringLiteral("<p>Ship <b>it</b></p>");
    changes.actionItems = QStringList{QStringLiteral("Ship")};
    changes.transcriptCues =
        QList<TranscriptCue>{{0, 900, QStringLiteral("Ship it"), QStringLiteral("Ana")}};
    const VoiceNote updated = awaitTask(_api->update(created.uid, changes));
    QCOMPARE(updated.content, *changes.content);
    // The server derives the excerpt from the new content, without its tags.
    QCOMPARE(updated.excerpt, QStringLiteral("Ship it"));
    QCOMPARE(updated.actionItems, *changes.actionItems);
    QCOMPARE(updated.transcriptCues, *changes.transcriptCues);
    QCOMPARE(updated.title, created.title);

    const VoiceNote fetched = awaitTask(_api->getDetail(created.uid));
    QCOMPARE(fetched.content, updated.content);
    QCOMPARE(fetched.transcriptCues, updated.transcriptCues);

    awaitTask(_api->deleteNote(created.uid));
    QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(_api->getDetail(created.uid)));

    const QList<StreamedEvent> announced = _eventsUntil(*events, QStringLiteral("note.deleted"));
    QStringList types;
    for (const StreamedEvent& event : announced) {
        types.append(event.type);
    }
    // The notebook was also created while the stream was open, yet the list holds events of the
    // note alone, in the order of the calls.
    QCOMPARE(types, (QStringList{"note.created", "note.updated", "note.deleted"}));
    QCOMPARE(VoiceNote::fromJson(announced[1].payload).content, updated.content);
    // An update carries the whole note, a deletion carries nothing.
    QVERIFY(announced[2].payload.is_null());
}

void TestNotesApi::failuresReachTheCallerAsApiException_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::newRow("detail of an unknown note") << "detail" << 404 << "not_found";
    QTest::newRow("update of an unknown note") << "update" << 404 << "not_found";
    QTest::newRow("delete of an unknown note") << "delete" << 404 << "not_found";
    // The one row about a note that exists: it is created in the test and has no file yet, hence
    // 409 and not 404.
    QTest::newRow("process without audio") << "process" << 409 << "no_audio";
    QTest::newRow("create in an unknown notebook") << "create" << 422 << "validation_error";
    QTest::newRow("rename of an unknown notebook") << "notebook" << 404 << "not_found";
    QTest::newRow("upload to an unknown note") << "upload" << 404 << "not_found";
    QTest::newRow("server away") << "unavailable" << 503 << "service_unavailable";
}

void TestNotesApi::failuresReachTheCallerAsApiException()
{
    QFETCH(QString, operation);
    const QString unknown = QStringLiteral("no-such-note");
    // Maps the row's operation name to the call that has to fail. The lambdas are coroutines that
    // use their captures while running, so the map must outlive the awaited task; it does, since
    // awaitTask finishes within its statement.
    const std::map<QString, std::function<QCoro::Task<void>()>> operations{
        {"detail", [&]() -> QCoro::Task<void> { co_await _api->getDetail(unknown); }},
        {"update",
         [&]() -> QCoro::Task<void> {
             const VoiceNoteUpdate nothing;
             co_await _api->update(unknown, nothing);
         }},
        {"delete", [&]() -> QCoro::Task<void> { co_await _api->deleteNote(unknown); }},
        {"process",
         [&]() -> QCoro::Task<void> {
             const VoiceNote note = _newVoiceNote();
             co_await _api->process(note.uid);
         }},
        {"create",
         [&]() -> QCoro::Task<void> {
             VoiceNoteCreate create;
             create.noteType = QStringLiteral("text");
             create.notebookUid = unknown;
             co_await _api->create(create);
         }},
        {"notebook",
         [&]() -> QCoro::Task<void> {
             const QString name = QStringLiteral("x");
             co_await _api->updateNotebook(unknown, name);
         }},
        {"upload",
         [&]() -> QCoro::Task<void> {
             const QString file = _recording("abc");
             co_await _api->uploadAudio(unknown, file, false);
         }},
        {"unavailable",
         [&]() -> QCoro::Task<void> {
             _fault(QStringLiteral("GET"), QStringLiteral("/api/v1/user-notes"), 503);
             co_await _api->list();
         }},
    };
    try {
        // at() throws std::out_of_range for a misspelt operation, which the handler below does not
        // catch, so a wrong row cannot pass.
        awaitTask(operations.at(operation)());
        QFAIL("the operation did not fail");
    } catch (const ApiException& error) {
        // An error without an HTTP status counts as 0, which matches no row.
        QTEST(error.status().value_or(0), "status");
        QTEST(error.code(), "code");
    }
}

void TestNotesApi::notebooks()
{
    const NotebookDto work =
        awaitTask(_api->createNotebook(QStringLiteral("#3366ff"), QStringLiteral("Work")));
    const NotebookDto home = awaitTask(_api->createNotebook(std::nullopt, QStringLiteral("Home")));
    QCOMPARE(work.color, QStringLiteral("#3366ff"));
    // A notebook created without a colour reads back with an empty string.
    QCOMPARE(home.color, QString());

    const NotebookDto renamed = awaitTask(_api->updateNotebook(home.uid, QStringLiteral("House")));
    QCOMPARE(renamed.uid, home.uid);
    QCOMPARE(renamed.name, QStringLiteral("House"));

    const QList<NotebookDto> listed = awaitTask(_api->listNotebooks());
    // The order is that of creation, and renaming a notebook does not move it.
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].name, QStringLiteral("Work"));
    QCOMPARE(listed[1].name, QStringLiteral("House"));
}

void TestNotesApi::uploadWithoutProcessingGoesStraightToTheServer()
{
    // The presign endpoint would fail this upload if it were asked.
    _fault(QStringLiteral("POST"), QStringLiteral("/api/v1/voice-notes/"), 500);
    const VoiceNote note = _newVoiceNote();
    const QByteArray audio(70000, 'a');

    const std::optional<VoiceNote> answer =
        awaitTask(_api->uploadAudio(note.uid, _recording(audio), false));
    // Without processing there is no updated note to return, so the optional is empty and the note
    // has to be fetched.
    QCOMPARE(answer.has_value(), false);

    const VoiceNote stored = awaitTask(_api->getDetail(note.uid));
    QVERIFY(stored.hasAudioFile);
    // Storing the file does not start the processing; the status changes only with the explicit
    // process() call below.
    QCOMPARE(stored.noteStatus(), NoteStatus::draft);
    QCOMPARE(_storedAudio(stored), audio);

    const VoiceNote processing = awaitTask(_api->process(note.uid));
    QCOMPARE(processing.noteStatus(), NoteStatus::pendingTranscription);
}

void TestNotesApi::uploadMeetingAnExpiredTokenIsSentWholeAfterTheRefresh()
{
    const VoiceNote note = _newVoiceNote();
    // Expired after the note is created, so the upload is the first call to meet the old token.
    _control(QStringLiteral("/__test/expire-tokens"));
    const QString freshToken = _server->demoAccessToken();
    // Kept for _storedAudio in this test and for init() in the tests after it, which would
    // otherwise start with an expired token.
    _token = freshToken.toUtf8();
    // Shared, so the callback held by the client and this test count in the same place.
    auto refreshes = std::make_shared<int>(0);
    MemoryTokenStore* tokens = _tokens.get();
    // Stands in for the app's session refresh: it stores the new token and returns true, after
    // which the upload is sent again. The raw pointer stays valid because cleanup() releases the
    // client before the token store.
    _client->setRefreshSession([tokens, freshToken, refreshes]() -> QCoro::Task<bool> {
        ++*refreshes;
        tokens->updateAccessToken(freshToken, std::nullopt);
        co_return true;
    });
    const QByteArray audio(90000, 'b');

    const std::optional<VoiceNote> answer =
        awaitTask(_api->uploadAudio(note.uid, _recording(audio), false));
    QCOMPARE(answer.has_value(), false);
    QCOMPARE(*refreshes, 1);
    // The second attempt has to send the file from its start. If it went on where the first one
    // stopped, the stored bytes would be short.
    QCOMPARE(_storedAudio(awaitTask(_api->getDetail(note.uid))), audio);
}

void TestNotesApi::presignedUploadIsProcessedAndAnnounced()
{
    const std::shared_ptr<HttpStream> events = _openEvents();
    const VoiceNote note = _newVoiceNote();
    QByteArray audio(300000, '\0');
    for (int i = 0; i < audio.size(); ++i) {
        // The bytes run through all 256 values, as 7 and 256 share no factor; index 37 gives 259,
        // which wraps to 3. Zero bytes and line feeds are among them, so an upload that treated
        // audio as text would show.
        audio[i] = char(i * 7);
    }
    // Created before the upload, because both log checks below need the lines written during it.
    const LogCapture log;

    const std::optional<VoiceNote> answer =
        awaitTask(_api->uploadAudio(note.uid, _recording(audio), true));
    QVERIFY(answer);
    QCOMPARE(answer->uid, note.uid);
    QCOMPARE(answer->noteStatus(), NoteStatus::pendingTranscription);
    QVERIFY(answer->hasAudioFile);
    // The storage link refuses requests with an Authorization header, so this
    // upload also shows that none went out with the PUT.
    QVERIFY(log.contains(QStringLiteral("[NotesApi] PUT 300000b → S3 (key=audio-")));
    QVERIFY(!log.contains(QStringLiteral("falling back")));
    QCOMPARE(_storedAudio(*answer), audio);

    const QList<StreamedEvent> announced = _eventsUntil(*events, QStringLiteral("note.processed"));
    QStringList statuses;
    for (const StreamedEvent& event : announced) {
        statuses.append(event.type + QLatin1Char(' ') + VoiceNote::fromJson(event.payload).status);
    }
    // The full path of a note through processing. The list is exact, so a skipped, repeated or
    // reordered step fails.
    QCOMPARE(statuses, (QStringList{"note.created draft", "note.updated pending_transcription",
                                    "note.updated transcribing", "note.updated pending_summary",
                                    "note.processed ready"}));
    const VoiceNote ready = VoiceNote::fromJson(announced.last().payload);
    QVERIFY(!ready.transcript->isEmpty());
    QVERIFY(!ready.summary->isEmpty());
    QVERIFY(!ready.actionItems.isEmpty());
    QVERIFY(!ready.keyTopics.isEmpty());
    QCOMPARE(ready.transcriptCues.size(), 3);
    QCOMPARE(ready.transcriptCues.last().e, 4500);
    QVERIFY(ready.transcriptCues[0].spk && ready.transcriptCues[1].spk);
    QVERIFY(ready.transcriptCuesPlayable);
}

// Each row breaks the presigned path at another point: the request for the link, the content of
// its answer, and the PUT to storage. The second column is the code and status the log must name
// as the reason.
void TestNotesApi::unavailablePresignFallsBackToMultipart_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("logged");
    QTest::newRow("presign answers 404") << "presign"
                                         << "(not_found/404)";
    QTest::newRow("presign answer without key") << "missing_key"
                                                << "(presign_unavailable/409)";
    QTest::newRow("storage PUT answers 404") << "storage"
                                             << "(not_found/404)";
}

// Whatever breaks, the caller must not notice: the note is returned as waiting for transcription
// and the stored bytes are complete. Only the log line tells that multipart was used.
void TestNotesApi::unavailablePresignFallsBackToMultipart()
{
    QFETCH(QString, fault);
    QFETCH(QString, logged);
    if (fault == QLatin1String("presign")) {
        _fault(QStringLiteral("POST"), QStringLiteral("/api/v1/voice-notes/"), 404);
    } else if (fault == QLatin1String("missing_key")) {
        _control(QStringLiteral("/__test/notes/presign"), {{"mode", "missing_key"}});
    } else {
        // Limited to PUT, so _storedAudio can still read from the same storage path with GET.
        _fault(QStringLiteral("PUT"), QStringLiteral("/storage/"), 404);
    }
    const VoiceNote note = _newVoiceNote();
    const QByteArray audio(5000, 'v');
    const LogCapture log;

    const std::optional<VoiceNote> answer =
        awaitTask(_api->uploadAudio(note.uid, _recording(audio), true));

    QVERIFY(log.contains(QStringLiteral("[NotesApi] presign upload unavailable ") + logged +
                         QStringLiteral("; falling back to multipart POST /audio")));
    QVERIFY(answer);
    QCOMPARE(answer->noteStatus(), NoteStatus::pendingTranscription);
    QCOMPARE(_storedAudio(*answer), audio);
}

void TestNotesApi::otherPresignFailuresPropagate()
{
    // The path of the 404 row above with another status: 404 means the presigned way is
    // unavailable and leads to the fallback, 500 is a real failure and goes to the caller.
    _fault(QStringLiteral("POST"), QStringLiteral("/api/v1/voice-notes/"), 500);
    const VoiceNote note = _newVoiceNote();
    try {
        awaitTask(_api->uploadAudio(note.uid, _recording("abc"), true));
        QFAIL("the upload did not fail");
    } catch (const ApiException& error) {
        QCOMPARE(error.status(), std::optional<int>(500));
    }
    // Shows that no multipart upload was made behind the reported error.
    QVERIFY(!awaitTask(_api->getDetail(note.uid)).hasAudioFile);
}

void TestNotesApi::transcribeCreatesNoNote()
{
    const TranscribeResponse response = awaitTask(_api->transcribe(_recording("spoken words")));
    QVERIFY(!response.transcript.isEmpty());
    QCOMPARE(response.provider, QStringLiteral("cloud"));
    QCOMPARE(response.language, std::optional<QString>(QStringLiteral("en")));
    // A total of 0 relies on init() having reset the server just before.
    QCOMPARE(awaitTask(_api->list()).total, std::optional<qint64>(0));
}

void TestNotesApi::audioUrlAnswers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("removeAudio");
    QTest::addColumn<int>("status");
    QTest::newRow("signed storage link") << "redirect" << false << 302;
    QTest::newRow("streamed behind the token") << "stream" << false << 200;
    QTest::newRow("expired link") << "expired" << false << 403;
    QTest::newRow("gone") << "gone" << false << 404;
    // The mode is the one that normally redirects; the missing file has to win and give 404.
    QTest::newRow("audio deleted") << "redirect" << true << 404;
}

void TestNotesApi::audioUrlAnswers()
{
    QFETCH(QString, mode);
    QFETCH(bool, removeAudio);
    QFETCH(int, status);
    const VoiceNote note = _newVoiceNote();
    const QByteArray audio(4096, 'w');
    const VoiceNote uploaded = *awaitTask(_api->uploadAudio(note.uid, _recording(audio), true));
    // Removed after the upload, so the note read earlier still has an address, which now leads to
    // nothing.
    if (removeAudio) {
        _control(QStringLiteral("/__test/notes/remove-audio"),
                 {{"email", DevServerProcess::demoEmail}, {"uid", note.uid}});
    }
    _control(QStringLiteral("/__test/notes/audio-answers"), {{"mode", mode}});
    const QUrl audioUrl(_server->baseUrl().toString() + *uploaded.audioUrl);

    // HEAD must give the status of the mode without sending any of the audio.
    const RawAnswer head = rawRequest("HEAD", audioUrl, _token);
    QCOMPARE(head.status, status);
    QVERIFY(head.body.isEmpty());
    if (status == 302) {
        // Followed without the token, as the signed link alone has to be enough for storage.
        const RawAnswer followed = rawRequest("GET", QUrl(QString::fromUtf8(head.location)));
        QCOMPARE(followed.status, 200);
        QCOMPARE(followed.body, audio);
    }
    if (status == 200) {
        QCOMPARE(rawRequest("GET", audioUrl, _token).body, audio);
        // The streamed answer comes from the API itself, so here the token is required.
        QCOMPARE(rawRequest("GET", audioUrl).status, 401);
    }
}

void TestNotesApi::storageLinksAreChecked_data()
{
    QTest::addColumn<QString>("tamper");
    QTest::addColumn<int>("status");
    QTest::newRow("as handed out") << "" << 200;
    QTest::newRow("with an Authorization header") << "authorization" << 400;
    QTest::newRow("another signature") << "signature" << 403;
    QTest::newRow("later expiry") << "expiry" << 403;
    QTest::newRow("a key leaving the directory") << "traversal" << 404;
}

void TestNotesApi::storageLinksAreChecked()
{
    QFETCH(QString, tamper);
    const VoiceNote note = _newVoiceNote();
    const VoiceNote uploaded = *awaitTask(_api->uploadAudio(note.uid, _recording("abc"), true));
    const RawAnswer redirect =
        rawRequest("GET", QUrl(_server->baseUrl().toString() + *uploaded.audioUrl), _token);
    QUrl link(QString::fromUtf8(redirect.location));
    // The query is edited apart from the link and put back below, so the untouched row sends the
    // link just as it was handed out.
    QUrlQuery query(link);
    if (tamper == QLatin1String("signature")) {
        query.removeQueryItem(QStringLiteral("signature"));
        query.addQueryItem(QStringLiteral("signature"), QString(64, QLatin1Char('0')));
    } else if (tamper == QLatin1String("expiry")) {
        // One hour is added but the old signature stays. The 403 shows that the signature covers
        // the expiry.
        const qint64 expires = query.queryItemValue(QStringLiteral("expires")).toLongLong();
        query.removeQueryItem(QStringLiteral("expires"));
        query.addQueryItem(QStringLiteral("expires"), QString::number(expires + 3600));
    } else if (tamper == QLatin1String("traversal")) {
        // The slashes are written as %2F so that the dots reach the server as part of the key
        // instead of being resolved as path segments. The answer has to be 404, as for a key that
        // does not exist.
        link.setPath(QStringLiteral("/storage/..%2F..%2Fdevserver.sqlite"), QUrl::TolerantMode);
    }
    link.setQuery(query);

    const RawAnswer answer =
        rawRequest("GET", link, tamper == QLatin1String("authorization") ? _token : QByteArray());
    QTEST(answer.status, "status");
}

void TestNotesApi::partTypesFollowTheFileExtension_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("recording") << "meeting.m4a" << QByteArray("audio/mp4");
    QTest::newRow("unknown extension") << "take.zzqx" << QByteArray("application/octet-stream");
    QTest::newRow("no extension") << "take" << QByteArray("application/octet-stream");
}

// No such files are created: the type comes from the name alone, and a name that tells nothing
// gives the general binary type.
void TestNotesApi::partTypesFollowTheFileExtension()
{
    QFETCH(QString, fileName);
    QTEST(mimeTypeOf(fileName), "type");
}

// Runs with a core application and no GUI, which provides the event loop that the requests and
// awaited tasks need.
QTEST_GUILESS_MAIN(TestNotesApi)
#include "test_notes_api.moc"
