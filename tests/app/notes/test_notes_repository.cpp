// NotesRepository, outbound half, on a real database file against the dev server:
// local writes and the jobs they record, the streams, the push with its create/update
// split and its 5xx rule, a deletion undone after the server has it, the audio upload (missing
// file, on-device cues, processing choice), re-enqueueing, notebooks, whole offline-to-server flows
// drained by the job runner, an event adopted while a push is in flight, the repository destroyed
// while its coroutines wait, and the cloud AI preference store.

#include "api/api_error.h"
#include "log_capture.h"
#include "notes_repository_fixture.h"
#include "sync/realtime_sync.h"

#include <QCoreApplication>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// Fills the second event target that RealtimeSync takes beside the repository. Both coroutines
// finish at once without touching anything, so in a test that runs the stream the note events are
// what changes the database.
class IgnoredEvents : public ServerEventTarget
{
public:
    QCoro::Task<void> adoptServerEvent(QString, std::optional<Json>) override { co_return; }
    QCoro::Task<void> removeServerDeleted(QString) override { co_return; }
};

// Gives the exact text a note job is stored with: the id n becomes {"noteId":"n"}. The tests
// compare it as a string, so key spelling and the lack of spaces count. The id goes in unescaped,
// which suits the UUIDs and plain words used here.
QString payloadOf(const QString& id)
{
    return QStringLiteral("{\"noteId\":\"%1\"}").arg(id);
}

} // namespace

// Drives the repository through the fixture's server, database, queue and runner. Several tests
// compare the server's whole list or the whole job table with an exact size, so a test must start
// with both empty; anything left behind by an earlier one would break those counts.
class NotesRepositoryTest : public QObject, private NotesRepositoryFixture
{
    Q_OBJECT

private slots:
    // One server serves the whole class, while Qt Test runs init and cleanup around each test and
    // again around each data row. State that must not leak between rows therefore belongs in setUp
    // and tearDown.
    void initTestCase() { startServer(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Qt Test pairs a slot with its data by name alone: the suffix _data on the same slot name.
    // Renaming one without the other leaves the test with no rows, and its QFETCH calls then fail.
    void createTextNoteStoresBodyAndTitle_data();
    void createTextNoteStoresBodyAndTitle();
    void createVoiceNoteRecordsPushThenUpload();
    void updateNoteChangesOnlyWhatIsGiven();
    void attachAudioToNoteRecordsPushThenUpload_data();
    void attachAudioToNoteRecordsPushThenUpload();
    void pinningChangesNothingElse();
    void streamsFollowDeleteAndRestore();
    void deletingANeverPushedNoteOnlyMarksItSynced();

    void pushCreatesThenUpdatesOnlyWithContent_data();
    void pushCreatesThenUpdatesOnlyWithContent();
    void createAnsweredWithAnErrorStatus_data();
    void createAnsweredWithAnErrorStatus();
    void failedUpdateAfterCreateIsRetriedWithoutASecondCreate();
    void pushOfNonJsonListFailsBeforeCreating();
    void deleteOfAServerNote_data();
    void deleteOfAServerNote();
    void deletionUndoneAfterItReachedTheServer_data();
    void deletionUndoneAfterItReachedTheServer();
    void jobWithoutItsIdFailsVisibly_data();
    void jobWithoutItsIdFailsVisibly();

    void uploadWithoutFileClearsThePath();
    void uploadWithoutPathOrRowIsANoOp_data();
    void uploadWithoutPathOrRowIsANoOp();
    void uploadBeforeThePushFailsWithAStateError();
    void uploadSendsOnDeviceCuesOnlyWithoutCloudProcessing_data();
    void uploadSendsOnDeviceCuesOnlyWithoutCloudProcessing();
    void processNoteWritesTheServerAnswer();
    void resyncPendingRecordsEachJobOnce();

    void noteCreatedOfflineIsPushedEditedAndDeleted();
    void voiceNoteIsUploadedAndProcessed();
    void notebookCreatedOfflineIsPushedAndRenamed();
    void eventAdoptedDuringPushLeavesOneRow_data();
    void eventAdoptedDuringPushLeavesOneRow();
    void realtimeEventsDuringPushesLeaveOneRowEach();
    void editDuringAPushIsKeptAndPushedNext();
    void editDuringAnUploadIsKeptAndPushedNext();
    void repeatedCreateOfOneNoteMakesOneServerNote();

    void destroyedRepositoryIsNotTouchedByWaitingWork();

    void cloudAiPreferenceStore_data();
    void cloudAiPreferenceStore();
};

// The rows cover how plain text becomes stored markup and how an empty title is told apart from a
// given one.
void NotesRepositoryTest::createTextNoteStoresBodyAndTitle_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<std::optional<QString>>("storedTitle");
    // An empty body must give empty content, not an empty paragraph; pushes depend on this, since
    // empty content saves the second request.
    QTest::newRow("empty body, title") << ""
                                       << "Groceries"
                                       << "" << std::optional<QString>("Groceries");
    // Three spaces count as no body at all, and an empty title is stored as no title rather than
    // as an empty string.
    QTest::newRow("blank body, empty title") << "   "
                                             << ""
                                             << "" << std::optional<QString>();
    // Escaping has to come before the line break is turned into markup. "a<b" becomes "a&lt;b" and
    // "&" becomes "&amp;" while the inserted <br/> stays a tag; in the other order the tag itself
    // would be escaped.
    QTest::newRow("two lines, escaped")
        << "a<b\nc & d"
        << ""
        << "<p>a&lt;b<br/>c &amp; d</p>" << std::optional<QString>();
}

void NotesRepositoryTest::createTextNoteStoresBodyAndTitle()
{
    QFETCH(QString, body);
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(std::optional<QString>, storedTitle);
    // Set up before the call, because the line it looks for is logged while the note is being
    // created.
    const LogCapture log;
    const Note note = awaitTask(_repository->createTextNote(
        body, title,
        {.notebookUid = QStringLiteral("nb-1"), .notebookName = QStringLiteral("Home")}));
    // The id is a random UUID made on the device without asking the server. It stays the note's
    // local key for good; the server's own uid goes into remoteUid, which is still empty here.
    QVERIFY(!QUuid::fromString(note.id).isNull());
    QCOMPARE(QUuid::fromString(note.id).version(), QUuid::Random);
    QCOMPARE(note.content, content);
    QCOMPARE(note.title, storedTitle);
    QCOMPARE(note.notebookUid, std::optional<QString>("nb-1"));
    QCOMPARE(note.notebookName, std::optional<QString>("Home"));
    QCOMPARE(note.status, QStringLiteral("draft"));
    QVERIFY(!note.hasAudio);
    QCOMPARE(note.syncState, NoteSyncState::pendingPush);
    // Both times must come from one reading of the clock. Two readings could differ by a
    // millisecond and make a new note look edited.
    QCOMPARE(note.createdAt, note.updatedAt);
    QVERIFY(!note.remoteUid);
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] createTextNote id=") + note.id));
    // The write leaves one job behind, and its payload names the row without copying any text. The
    // push must therefore read the row when it runs, which is how later edits get into an earlier
    // job.
    const std::vector<SyncJob> queued = jobs();
    QCOMPARE(queued.size(), std::size_t(1));
    QCOMPARE(queued[0].type, JobType::pushNote);
    QCOMPARE(queued[0].payloadJson, payloadOf(note.id));
}

// A recording needs two jobs, and their order matters: the upload addresses the note by its
// remoteUid, which exists only after the push. The paths under /tmp need no file behind them,
// because nothing is drained here.
void NotesRepositoryTest::createVoiceNoteRecordsPushThenUpload()
{
    const LogCapture log;
    const Note note = awaitTask(
        _repository->createVoiceNote(QStringLiteral("/tmp/rec.m4a"), QStringLiteral("Draft words"),
                                     std::chrono::milliseconds(2500),
                                     {.transcript = QStringLiteral("draft words"),
                                      .language = QStringLiteral("en"),
                                      .title = QString()}));
    // Milliseconds go in and fractional seconds are stored: 2500 / 1000 = 2.5.
    QCOMPARE(note.audioDurationSeconds, std::optional<double>(2.5));
    QCOMPARE(note.localAudioPath, std::optional<QString>("/tmp/rec.m4a"));
    QCOMPARE(note.content, QStringLiteral("<p>Draft words</p>"));
    // An empty title passed in the options ends up as no title, the same rule as for text notes.
    QVERIFY(!note.title);
    QVERIFY(note.hasAudio);
    QCOMPARE(note.status, QStringLiteral("pending_transcription"));
    QCOMPARE(note.transcript, std::optional<QString>("draft words"));
    QCOMPARE(note.transcriptionProvider, std::optional<QString>("whisper_local"));
    QCOMPARE(note.language, std::optional<QString>("en"));
    // For a recording made just now the recording time is the creation time, again one reading
    // shared by both fields.
    QCOMPARE(note.recordedAt, std::optional(note.createdAt));
    QCOMPARE(note.syncState, NoteSyncState::pendingPush);
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] createVoiceNote id=") + note.id));
    const std::vector<SyncJob> queued = jobs();
    // The push is recorded first, so a runner that takes jobs in order has a remoteUid ready when
    // it reaches the upload.
    QCOMPARE(queued.size(), std::size_t(2));
    QCOMPARE(queued[0].type, JobType::pushNote);
    QCOMPARE(queued[1].type, JobType::uploadAudio);
    QCOMPARE(queued[1].payloadJson, payloadOf(note.id));

    // The second note checks the defaults and the fraction: 1234 ms must give 1.234, where
    // whole-number division would give 1. With no draft text and no options the content is empty
    // and the transcript is absent.
    const Note odd = awaitTask(_repository->createVoiceNote(QStringLiteral("/tmp/b.m4a"), QString(),
                                                            std::chrono::milliseconds(1234), {}));
    QCOMPARE(odd.audioDurationSeconds, std::optional<double>(1.234));
    QCOMPARE(odd.content, QString());
    QVERIFY(!odd.transcript);
}

// A field left out of the edit keeps its stored value, while a field that is given is written even
// when it is empty. Each edit also stamps updatedAt, marks the row pending and records a push.
void NotesRepositoryTest::updateNoteChangesOnlyWhatIsGiven()
{
    // The row goes straight into the database, so it brings no job of its own and the job counts
    // below belong to the edits. It is dated a day back to let the strict comparison of updatedAt
    // hold whatever the clock's resolution.
    const Note note =
        insertRow(QStringLiteral("n"), {.title = std::optional<QString>("Kept"),
                                        .content = QStringLiteral("<p>old</p>"),
                                        .notebookUid = std::optional<QString>("nb"),
                                        .notebookName = std::optional<QString>("NB"),
                                        .updatedAt = QDateTime::currentDateTime().addDays(-1)});
    awaitTask(_repository->updateNote(note.id, {.content = QStringLiteral("<p>new</p>")}));
    Note updated = row(note.id);
    QCOMPARE(updated.content, QStringLiteral("<p>new</p>"));
    QCOMPARE(updated.title, std::optional<QString>("Kept"));
    QCOMPARE(updated.notebookUid, std::optional<QString>("nb"));
    QCOMPARE(updated.notebookName, std::optional<QString>("NB"));
    QCOMPARE(updated.syncState, NoteSyncState::pendingPush);
    QVERIFY(updated.updatedAt > note.updatedAt);
    // One edit, one job: the insert above recorded none.
    QCOMPARE(jobs().size(), std::size_t(1));

    // An empty title that is given clears the stored one, unlike the title left out of the first
    // edit. In the same way an empty topic list is written as "[]" instead of being taken for "no
    // change".
    awaitTask(
        _repository->updateNote(note.id, {.title = QString(),
                                          .actionItems = QStringList{"call \"Bo\"", "buy milk"},
                                          .keyTopics = QStringList{}}));
    updated = row(note.id);
    QVERIFY(!updated.title);
    // Lists are stored as compact JSON text, so the quotes around Bo are escaped inside the string
    // and no space follows the comma.
    QCOMPARE(updated.actionItemsJson, QStringLiteral("[\"call \\\"Bo\\\"\",\"buy milk\"]"));
    QCOMPARE(updated.keyTopicsJson, QStringLiteral("[]"));
    // The first push is still waiting, yet the second edit adds its own job. Edits are not merged
    // in the queue, unlike the jobs that resyncPending records.
    QCOMPARE(jobs().size(), std::size_t(2));
}

// The first pair of columns is what the call passes, the second what the row must hold afterwards.
void NotesRepositoryTest::attachAudioToNoteRecordsPushThenUpload_data()
{
    QTest::addColumn<std::optional<QString>>("transcript");
    QTest::addColumn<std::optional<QString>>("language");
    QTest::addColumn<std::optional<QString>>("storedTranscript");
    QTest::addColumn<std::optional<QString>>("storedLanguage");
    QTest::newRow("draft transcript and language")
        << std::optional<QString>("spoken words") << std::optional<QString>("en")
        << std::optional<QString>("spoken words") << std::optional<QString>("en");
    // Two absent values must leave "Typed before" and "de" alone; an attached recording does not
    // wipe a transcript that it has no replacement for.
    QTest::newRow("neither given: both kept")
        << std::optional<QString>() << std::optional<QString>()
        << std::optional<QString>("Typed before") << std::optional<QString>("de");
}

// Adds a recording to a note the server already has, first checking the row and the two jobs, then
// draining them to see the file arrive. The push in front is needed here too, as the row's own
// fields changed.
void NotesRepositoryTest::attachAudioToNoteRecordsPushThenUpload()
{
    QFETCH(std::optional<QString>, transcript);
    QFETCH(std::optional<QString>, language);
    QFETCH(std::optional<QString>, storedTranscript);
    QFETCH(std::optional<QString>, storedLanguage);
    const VoiceNote onServer = serverNote(QStringLiteral("Typed"), QStringLiteral("<p>t</p>"));
    // The row starts as a finished note, with status "ready" and an update time a day old, so that
    // each change made by the attachment shows.
    const Note before =
        insertRow(QStringLiteral("n"), {.remoteUid = std::optional(onServer.uid),
                                        .content = QStringLiteral("<p>t</p>"),
                                        .transcript = std::optional<QString>("Typed before"),
                                        .status = QStringLiteral("ready"),
                                        .language = std::optional<QString>("de"),
                                        .updatedAt = QDateTime::currentDateTime().addDays(-1)});
    // A real file of 512 bytes this time, because the drain below uploads it. A missing file would
    // be skipped and the last check would fail.
    const QString path = recording(QStringLiteral("attached.m4a"), QByteArray(512, 'x'));
    awaitTask(_repository->attachAudioToNote(path, transcript, std::chrono::milliseconds(1500),
                                             language, QStringLiteral("n")));
    const Note attached = row(QStringLiteral("n"));
    QCOMPARE(attached.localAudioPath, std::optional(path));
    QCOMPARE(attached.audioDurationSeconds, std::optional<double>(1.5));
    // The status goes back from "ready" to waiting for a transcript, since the new audio has not
    // been transcribed by the server yet.
    QCOMPARE(attached.status, QStringLiteral("pending_transcription"));
    QVERIFY(attached.hasAudio);
    QCOMPARE(attached.transcriptionProvider, std::optional<QString>("whisper_local"));
    QVERIFY(attached.recordedAt);
    QVERIFY(attached.updatedAt > before.updatedAt);
    QCOMPARE(attached.syncState, NoteSyncState::pendingPush);
    QCOMPARE(attached.transcript, storedTranscript);
    QCOMPARE(attached.language, storedLanguage);
    const std::vector<SyncJob> queued = jobs();
    QCOMPARE(queued.size(), std::size_t(2));
    QCOMPARE(queued[0].type, JobType::pushNote);
    QCOMPARE(queued[1].type, JobType::uploadAudio);
    QCOMPARE(queued[1].payloadJson, payloadOf(QStringLiteral("n")));

    QCOMPARE(drain(), 0);
    const Note uploaded = row(QStringLiteral("n"));
    // The cleared path is the sign that nothing is left to upload. A row that keeps its path is
    // picked up again by resyncPending.
    QVERIFY(!uploaded.localAudioPath);
    QCOMPARE(uploaded.syncState, NoteSyncState::synced);
    QVERIFY(awaitTask(_api->getDetail(onServer.uid)).hasAudioFile);
}

// A pin lives on this device alone. It records no job and touches neither updatedAt nor the sync
// state; otherwise pinning would reorder the list or cause a push.
void NotesRepositoryTest::pinningChangesNothingElse()
{
    const Note note = insertRow(QStringLiteral("n"), {.remoteUid = std::optional<QString>("u")});
    awaitTask(_repository->setPinned(note.id, true));
    const Note pinned = row(note.id);
    QVERIFY(pinned.pinned);
    // Turning the flag back in a copy and comparing the whole note covers the other fields at
    // once, including ones added to the comparison later.
    QCOMPARE(pinned.copyWith({.pinned = false}), note);
    QVERIFY(jobs().empty());
}

// Follows one note through deletion and restoring as the list, the count and the single-note
// stream see it.
void NotesRepositoryTest::streamsFollowDeleteAndRestore()
{
    // Sixty seconds lie between the two notes, so that their order in the list does not hang on
    // two writes within the same instant.
    const Note older = insertRow(QStringLiteral("older"),
                                 {.updatedAt = QDateTime::currentDateTime().addSecs(-60)});
    const Note newer = awaitTask(_repository->createTextNote(QStringLiteral("x"), QString()));
    const auto active = _repository->watchActiveNotes();
    const auto count = _repository->watchActiveNoteCount();
    const auto single = _repository->watchNote(newer.id);
    std::vector<Note> activeNotes;
    // Starts at -1 because 0 is a count the stream could really deliver; the wait below can then
    // tell "nothing received yet" from "no notes".
    qint64 activeCount = -1;
    std::optional<Note> watched;
    // Declared after the variables the callbacks write to, so it is destroyed before them. Moving
    // it above them would let a subscription bound to it outlast its targets.
    QObject context;
    active->subscribe(&context, [&](const std::vector<Note>& notes) { activeNotes = notes; });
    count->subscribe(&context, [&](qint64 value) { activeCount = value; });
    single->subscribe(&context, [&](const std::optional<Note>& note) { watched = note; });
    // Values arrive through the event loop, not from within subscribe, so the test spins until all
    // three streams have delivered their first one.
    QVERIFY(spinUntil([&] { return activeNotes.size() == 2 && activeCount == 2 && watched; }));
    // The list is newest first.
    QCOMPARE(activeNotes[0].id, newer.id);
    QCOMPARE(activeNotes[1].id, older.id);

    // Deleting sets deletedAt and keeps the row. The list and the count drop the note, while the
    // stream of the single note goes on and delivers it with its deletion mark; the undo depends
    // on the row still being there.
    awaitTask(_repository->deleteNote(newer.id));
    QVERIFY(spinUntil([&] { return activeNotes.size() == 1 && activeCount == 1; }));
    QVERIFY(spinUntil([&] { return watched && watched->deletedAt; }));
    QCOMPARE(watched->syncState, NoteSyncState::pendingPush);
    awaitTask(_repository->restoreNote(newer.id));
    QVERIFY(spinUntil([&] { return activeNotes.size() == 2 && activeCount == 2; }));
    QVERIFY(!row(newer.id).deletedAt);
    // Creating, deleting and restoring record one push each: 1 + 1 + 1 = 3.
    QCOMPARE(jobs().size(), std::size_t(3));
}

// The note is deleted before its first push has run. Both waiting jobs then find a deleted row
// without a remoteUid, so there is nothing to tell the server and the row is simply marked synced.
void NotesRepositoryTest::deletingANeverPushedNoteOnlyMarksItSynced()
{
    const Note note = awaitTask(_repository->createTextNote(QStringLiteral("gone"), QString()));
    awaitTask(_repository->deleteNote(note.id));
    QCOMPARE(drain(), 0);
    // Zero creates shows that the first job used the row as it is now, not as it was when the job
    // was recorded.
    QCOMPARE(_api->creates, 0);
    const Note deleted = row(note.id);
    QCOMPARE(deleted.syncState, NoteSyncState::synced);
    QVERIFY(deleted.deletedAt);
    QVERIFY(!deleted.remoteUid);
    const auto active = _repository->watchActiveNotes();
    // Optional, so that an empty list that was delivered differs from no delivery at all. With a
    // plain vector the final check would pass before the stream had said anything.
    std::optional<std::vector<Note>> activeNotes;
    QObject context;
    active->subscribe(&context, [&](const std::vector<Note>& notes) { activeNotes = notes; });
    QVERIFY(spinUntil([&] { return activeNotes.has_value(); }));
    QVERIFY(activeNotes->empty());
}

// The create alone carries a title; content needs an update after it. The column holds the sum of
// both kinds of request.
void NotesRepositoryTest::pushCreatesThenUpdatesOnlyWithContent_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("requests");
    QTest::newRow("title only: one request") << "" << 1;
    QTest::newRow("with a body: create and update") << "Hello" << 2;
}

// Calls pushNote directly instead of draining, so the request count belongs to a single push. The
// job recorded by createTextNote stays in the queue untouched.
void NotesRepositoryTest::pushCreatesThenUpdatesOnlyWithContent()
{
    QFETCH(QString, body);
    QFETCH(int, requests);
    const Note note = awaitTask(_repository->createTextNote(body, QStringLiteral("Title")));
    awaitTask(_repository->pushNote(note.id));
    // With an empty body this is 1 + 0, with "Hello" it is 1 + 1. An update sent for empty content
    // would make the first row 2.
    QCOMPARE(_api->creates + _api->updates, requests);
    const Note pushed = row(note.id);
    QCOMPARE(pushed.syncState, NoteSyncState::synced);
    QVERIFY(pushed.remoteUid && !pushed.remoteUid->isEmpty());
    // The server's uid is stored beside the local id and never replaces it, so streams and queued
    // jobs that hold the local id keep working.
    QCOMPARE(pushed.id, note.id);
    const VoiceNote onServer = awaitTask(_api->getDetail(*pushed.remoteUid));
    QCOMPARE(onServer.title, std::optional<QString>("Title"));
    QCOMPARE(onServer.content, note.content);
    // The plain text of the row comes from the excerpt in the server's answer.
    QCOMPARE(pushed.bodyText, onServer.excerpt);
    if (requests == 2) {
        // The transcript and cues never travel with a push.
        QVERIFY(!_api->updateBodies[0].transcriptCues);
        QCOMPARE(_api->updateBodies[0].content, std::optional(note.content));
    }
}

// A 5xx answer leaves open whether the server made the note, so the job ends without another
// attempt and the row stays pending. A 422 is a clear refusal and fails the job.
void NotesRepositoryTest::createAnsweredWithAnErrorStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("jobFails");
    QTest::newRow("503 is left pending") << 503 << false;
    QTest::newRow("500 is left pending") << 500 << false;
    QTest::newRow("422 fails the job") << 422 << true;
}

void NotesRepositoryTest::createAnsweredWithAnErrorStatus()
{
    QFETCH(int, status);
    QFETCH(bool, jobFails);
    const Note note = awaitTask(_repository->createTextNote(QStringLiteral("Flaky"), QString()));
    // The fault answers one create and is then used up; the second drain below relies on that to
    // get through.
    fault(QStringLiteral("POST"), QStringLiteral("/api/v1/user-notes"), status);
    const LogCapture log;
    // In the 5xx rows the failure is swallowed on purpose, so the drain counts no failed job
    // although the note did not reach the server.
    QCOMPARE(drain(), jobFails ? 1 : 0);
    const Note stored = row(note.id);
    QCOMPARE(stored.syncState, NoteSyncState::pendingPush);
    QVERIFY(!stored.remoteUid);
    // The message belongs to the 5xx branch alone, hence the comparison with the opposite of
    // jobFails.
    QCOMPARE(log.contains(QStringLiteral("[NotesRepository] create failed (%1) — not retrying to "
                                         "avoid duplicate notes; left pending for %2.")
                              .arg(status)
                              .arg(note.id)),
             !jobFails);
    // A job can be done while its note is unsent. What remembers the unfinished work is the
    // pending state of the row, and resyncPending goes by that state.
    QCOMPARE(jobs().front().status, jobFails ? JobStatus::failed : JobStatus::done);
    // Without a uid from the create there is no note to address, so the content update must not be
    // tried.
    QCOMPARE(_api->updates, 0);

    // The next sync cycle records the push again, and it then reaches the server once.
    awaitTask(_repository->resyncPending());
    // The number of failures adds up over the drains of one test: the 422 row still reads 1 here
    // although the second push succeeds, as the next two checks show.
    QCOMPARE(drain(), jobFails ? 1 : 0);
    QCOMPARE(row(note.id).syncState, NoteSyncState::synced);
    // One note on the server after two attempts is the point of the rule: neither branch may leave
    // a duplicate.
    QCOMPARE(awaitTask(_api->list()).items.size(), qsizetype(1));
}

// Between create and update the push is half done. The uid has to be saved as soon as the create
// is answered; if it were saved at the end, a failed update would lose it and the next push would
// create the note again.
void NotesRepositoryTest::failedUpdateAfterCreateIsRetriedWithoutASecondCreate()
{
    const Note note = awaitTask(_repository->createTextNote(QStringLiteral("Body"), QString()));
    // The real request has the note's uid after the last slash, so the fault matches it by the
    // start of the path.
    fault(QStringLiteral("PATCH"), QStringLiteral("/api/v1/user-notes/"), 503);
    // Unlike a 5xx to a create, a 5xx to an update is thrown on to the caller: repeating an update
    // cannot make a second note.
    QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(_repository->pushNote(note.id)));
    const Note half = row(note.id);
    QCOMPARE(half.syncState, NoteSyncState::pendingPush);
    QVERIFY(half.remoteUid);
    awaitTask(_repository->pushNote(note.id));
    // Still one create after two pushes. The second push saw the remoteUid and went straight to
    // the update.
    QCOMPARE(_api->creates, 1);
    const VoiceNotePage onServer = awaitTask(_api->list());
    QCOMPARE(onServer.items.size(), qsizetype(1));
    QCOMPARE(onServer.items[0].content, QStringLiteral("<p>Body</p>"));
    QCOMPARE(row(note.id).syncState, NoteSyncState::synced);
}

// The stored lists are parsed before the first request. Text that cannot be parsed stops the push
// while the server still knows nothing of the note; parsing after the create would leave a note
// there without content.
void NotesRepositoryTest::pushOfNonJsonListFailsBeforeCreating()
{
    insertRow(QStringLiteral("n"), {.content = QStringLiteral("<p>x</p>"),
                                    .actionItemsJson = QStringLiteral("not json"),
                                    .syncState = NoteSyncState::pendingPush});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(_repository->pushNote("n")));
    QCOMPARE(_api->creates, 0);

    // Any other JSON gives an empty list.
    insertRow(QStringLiteral("m"), {.content = QStringLiteral("<p>x</p>"),
                                    .actionItemsJson = QStringLiteral(R"({"a":1})"),
                                    .keyTopicsJson = QStringLiteral(R"(["one","two"])"),
                                    .syncState = NoteSyncState::pendingPush});
    awaitTask(_repository->pushNote(QStringLiteral("m")));
    // The object {"a":1} is valid JSON but no list, so it travels as an empty one, while the real
    // list beside it is sent unchanged.
    QCOMPARE(_api->updateBodies.last().actionItems, std::optional(QStringList()));
    QCOMPARE(_api->updateBodies.last().keyTopics, std::optional(QStringList{"one", "two"}));
    const Note pushed = row(QStringLiteral("m"));
    QCOMPARE(pushed.keyTopicsJson, QStringLiteral(R"(["one","two"])"));
    // After the push the row holds what went to the server, so the object is gone from the
    // database as well.
    QCOMPARE(pushed.actionItemsJson, QStringLiteral("[]"));
}

// The columns say whether the note has vanished from the server beforehand, which status the
// delete is answered with (0 for no fault), and where the row must end up.
void NotesRepositoryTest::deleteOfAServerNote_data()
{
    QTest::addColumn<bool>("goneAlready");
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<NoteSyncState>("state");
    QTest::newRow("deleted") << false << 0 << NoteSyncState::synced;
    // A 404 means the goal is already reached, so it counts as success. Treating it as an error
    // would leave the row pending for good.
    QTest::newRow("already gone (404)") << true << 0 << NoteSyncState::synced;
    // A delete may be repeated, so a 503 fails the job visibly and the row stays pending, unlike
    // the 503 that answers a create.
    QTest::newRow("server error") << false << 503 << NoteSyncState::pendingPush;
}

void NotesRepositoryTest::deleteOfAServerNote()
{
    QFETCH(bool, goneAlready);
    QFETCH(int, faultStatus);
    QFETCH(NoteSyncState, state);
    const Note note = awaitTask(_repository->createTextNote(QStringLiteral("Doomed"), QString()));
    // The note must be on the server first; without a remoteUid its deletion would end without a
    // request.
    QCOMPARE(drain(), 0);
    const QString remoteUid = *row(note.id).remoteUid;
    // Deletes through the API behind the repository's back, as another device would. The local row
    // still carries the uid.
    if (goneAlready) {
        awaitTask(_api->deleteNote(remoteUid));
    }
    if (faultStatus) {
        fault(QStringLiteral("DELETE"), QStringLiteral("/api/v1/user-notes/"), faultStatus);
    }
    // This marks the row and records the job; the request to the server goes out in the drain that
    // follows.
    awaitTask(_repository->deleteNote(note.id));
    QCOMPARE(drain(), faultStatus ? 1 : 0);
    const Note deleted = row(note.id);
    QCOMPARE(deleted.syncState, state);
    QVERIFY(deleted.deletedAt);
    const VoiceNotePage onServer = awaitTask(_api->list());
    // After the 503 the note is still listed on the server, which is why the row has to remember
    // the deletion.
    QCOMPARE(onServer.items.size(), qsizetype(faultStatus ? 1 : 0));
}

// The column names what reaches the repository between the deletion and its undo. An empty string
// means nothing does.
void NotesRepositoryTest::deletionUndoneAfterItReachedTheServer_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("undone at once") << QString();
    QTest::newRow("after the server announced the deletion") << QStringLiteral("event");
    QTest::newRow("after a pull no longer listed it") << QStringLiteral("pull");
}

// The list's delete pushes at once and offers an undo for a few seconds: the undo must
// bring the note back here and on the server, whatever arrived from the server meanwhile.
void NotesRepositoryTest::deletionUndoneAfterItReachedTheServer()
{
    QFETCH(QString, meanwhile);
    const VoiceNote onServer =
        serverNote(QStringLiteral("Trip plan"), QStringLiteral("<p>Ferry</p>"));
    // Made long ago, so that only the recent deletion can keep it through a pull.
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    insertRow(QStringLiteral("trip"), {.remoteUid = std::optional(onServer.uid),
                                       .title = std::optional<QString>("Trip plan"),
                                       .content = QStringLiteral("<p>Ferry</p>"),
                                       .createdAt = hourAgo,
                                       .updatedAt = hourAgo});
    // Once this is drained the server has no such note, so the undo cannot just clear the mark:
    // the content has to be sent again from the local row.
    awaitTask(_repository->deleteNote(QStringLiteral("trip")));
    QCOMPARE(drain(), 0);
    QCOMPARE(awaitTask(_api->list()).items.size(), qsizetype(0));
    // The announcement and the pull both say the note is gone. Either could remove the row, and
    // then restoreNote would have nothing to restore, so a row deleted here a moment ago has to
    // survive them.
    if (meanwhile == QLatin1String("event")) {
        awaitTask(_repository->removeServerDeleted(onServer.uid));
    } else if (meanwhile == QLatin1String("pull")) {
        awaitTask(_repository->pullNotes());
    }

    // Clears the mark and records a push like any other change; the drain then puts the note back
    // on the server.
    awaitTask(_repository->restoreNote(QStringLiteral("trip")));
    QCOMPARE(drain(), 0);
    const Note restored = row(QStringLiteral("trip"));
    QVERIFY(!restored.deletedAt);
    QCOMPARE(restored.syncState, NoteSyncState::synced);
    const VoiceNotePage page = awaitTask(_api->list());
    QCOMPARE(page.items.size(), qsizetype(1));
    // Compared with the uid now listed, not with the one from before the deletion, because the
    // restored note may have been given another.
    QCOMPARE(restored.remoteUid, std::optional(page.items[0].uid));
    QCOMPARE(page.items[0].title, std::optional<QString>("Trip plan"));
    QCOMPARE(page.items[0].content, QStringLiteral("<p>Ferry</p>"));
}

void NotesRepositoryTest::jobWithoutItsIdFailsVisibly_data()
{
    QTest::addColumn<JobType>("type");
    QTest::addColumn<QString>("payload");
    // Empty when the job is done without failing.
    QTest::addColumn<QString>("error");

    // The message quotes the payload after the name of the missing key, so a failed job can be
    // traced from the log alone.
    QTest::newRow("push without an id") << JobType::pushNote << "{}"
                                        << R"(job payload has no "noteId": {})";
    // An empty id is treated like a missing one. Looking up a row by "" would find none and pass
    // the job off as done.
    QTest::newRow("upload with an empty id") << JobType::uploadAudio << R"({"noteId":""})"
                                             << R"(job payload has no "noteId": {"noteId":""})";
    // Keys are matched by exact case, so "noteID" does not count as "noteId".
    QTest::newRow("process with a misspelt key")
        << JobType::processNote << R"({"noteID":"x"})"
        << R"(job payload has no "noteId": {"noteID":"x"})";
    // A notebook push asks for its own key; an id under the note's key is not taken in its place.
    QTest::newRow("notebook push naming a note")
        << JobType::pushNotebook << R"({"noteId":"x"})"
        << R"(job payload has no "notebookId": {"noteId":"x"})";
    // A number is rejected and not turned into the text "7".
    QTest::newRow("push with a number for the id")
        << JobType::pushNote << R"({"noteId":7})"
        << R"(job payload has no "noteId": {"noteId":7})";
    // A payload that is no object cannot be searched for a key at all, so it gets a message of its
    // own.
    QTest::newRow("push whose payload is no object")
        << JobType::pushNote << R"(["x"])"
        << R"(job payload is not a JSON object: ["x"])";
    // This job says clearly which note it means, and that note no longer exists. There is nothing
    // left to push, so it ends as done with no error.
    QTest::newRow("push of a note that is gone")
        << JobType::pushNote << R"({"noteId":"x"})" << QString();
}

// A job that cannot say which row it is about is a fault (a typo in a key, a damaged row),
// never a job that is done: it fails, is logged and reaches the failure callback.
void NotesRepositoryTest::jobWithoutItsIdFailsVisibly()
{
    QFETCH(JobType, type);
    QFETCH(QString, payload);
    QFETCH(QString, error);
    // The text is parsed and then stored by the queue as compact JSON. The payloads in the rows
    // are written without spaces for that reason; the error repeats the stored form and is
    // compared letter by letter.
    const qint64 id =
        awaitTask(_queue->enqueue(type, JobQueue::Payload::parse(payload.toStdString())));
    const LogCapture log;
    QCOMPARE(drain(), error.isEmpty() ? 0 : 1);
    const SyncJob job = jobs().front();
    QCOMPARE(job.id, id);
    if (error.isEmpty()) {
        QCOMPARE(job.status, JobStatus::done);
        QVERIFY(_failures.isEmpty());
    } else {
        QCOMPARE(job.status, JobStatus::failed);
        QCOMPARE(job.lastError, std::optional(error));
        QCOMPARE(_failures, QList<JobType>{type});
        // The level is checked along with the text: the failure must be logged as a warning.
        QVERIFY(log.contains(QStringLiteral("[JobRunner] %1 #%2 ✗ failed: %3")
                                 .arg(enumName(type))
                                 .arg(id)
                                 .arg(error),
                             QtWarningMsg));
    }
    // Whatever was wrong with the payload, no request may have left the device.
    QCOMPARE(_api->creates + _api->updates + _api->uploads, 0);
}

// The path points into the test's directory, but no file was written there. The push must go
// through all the same, and the upload has to give up in a way that ends.
void NotesRepositoryTest::uploadWithoutFileClearsThePath()
{
    const QString path = _directory->filePath(QStringLiteral("vanished.m4a"));
    const Note note =
        awaitTask(_repository->createVoiceNote(path, QString(), std::chrono::milliseconds(1000)));
    const LogCapture log;
    QCOMPARE(drain(), 0);
    const Note stored = row(note.id);
    // Forgetting the path closes the matter. If it stayed, each resyncPending would record another
    // upload of a file that does not exist.
    QVERIFY(!stored.localAudioPath);
    QVERIFY(stored.remoteUid);
    QCOMPARE(_api->uploads, 0);
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] audio file gone for %1 (%2); skipping "
                                        "upload.")
                             .arg(note.id, path)));
    // Both jobs, the push and the skipped upload, are done: a recording that has vanished is
    // logged and not reported as a failure.
    for (const SyncJob& job : jobs()) {
        QCOMPARE(job.status, JobStatus::done);
    }
}

// Two ways of having nothing to upload, told apart only by the words in the log.
void NotesRepositoryTest::uploadWithoutPathOrRowIsANoOp_data()
{
    QTest::addColumn<bool>("rowExists");
    QTest::addColumn<QString>("reason");
    QTest::newRow("row gone") << false << "gone";
    QTest::newRow("no path") << true << "has no localAudioPath";
}

void NotesRepositoryTest::uploadWithoutPathOrRowIsANoOp()
{
    QFETCH(bool, rowExists);
    QFETCH(QString, reason);
    // A row inserted with no fields set has no audio path, which is the second case.
    if (rowExists) {
        insertRow(QStringLiteral("n"), {});
    }
    const LogCapture log;
    // Returning without an exception is part of the check, since a job calling this would
    // otherwise fail and be reported.
    awaitTask(_repository->uploadAudioFor(QStringLiteral("n")));
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] uploadAudio no-op for n (note %1); "
                                        "nothing to upload.")
                             .arg(reason)));
    QCOMPARE(_api->uploads, 0);
}

// Here there is something to upload but no server note to attach it to. That is an error and not a
// no-op: a job that ended as done would lose the recording's upload without a trace.
void NotesRepositoryTest::uploadBeforeThePushFailsWithAStateError()
{
    const Note note = awaitTask(_repository->createVoiceNote(
        recording(QStringLiteral("a.m4a"), "abc"), QString(), std::chrono::milliseconds(10)));
    // QFAIL is reached only if the call returns. An exception of another kind is not caught here
    // and fails the test too.
    try {
        awaitTask(_repository->uploadAudioFor(note.id));
        QFAIL("the upload ran before the push");
    } catch (const std::logic_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("uploadAudio: note has no remoteUid yet (waiting on pushNote)."));
    }
    // Processing needs the remoteUid for the same reason and says so under its own name.
    try {
        awaitTask(_repository->processNote(note.id));
        QFAIL("processing ran before the push");
    } catch (const std::logic_error& error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 QStringLiteral("processNote: note has no remoteUid yet (waiting on pushNote)."));
    }
    // The path survives the failed attempt, so the upload can still be made after the push.
    QVERIFY(row(note.id).localAudioPath);
}

// The first column is the stored answer to the cloud question, where no value means it was never
// asked. The cues are kept as JSON text and must reach the server exactly in that form.
void NotesRepositoryTest::uploadSendsOnDeviceCuesOnlyWithoutCloudProcessing_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("cuesJson");
    QTest::addColumn<bool>("processed");
    QTest::addColumn<int>("cueUpdates");
    QTest::addColumn<bool>("cueWriteFails");
    const QString cues = QStringLiteral(R"([{"s":0,"e":1200,"t":"Hello","spk":"A"}])");
    // No answer counts as a refusal: the audio is stored on the server without processing, and the
    // cues made on the device are sent along.
    QTest::newRow("never answered, cues")
        << std::optional<QString>() << cues << false << 1 << false;
    QTest::newRow("refused, cues")
        << std::optional<QString>("false") << cues << false << 1 << false;
    QTest::newRow("refused, cue write fails")
        << std::optional<QString>("false") << cues << false << 1 << true;
    // With an empty list the update is left out altogether, so the expected number of updates is
    // 0.
    QTest::newRow("refused, no cues")
        << std::optional<QString>("false") << "[]" << false << 0 << false;
    // When the server may transcribe, it makes its own cues. Sending those of the device as well
    // would compete with its result.
    QTest::newRow("allowed, cues") << std::optional<QString>("true") << cues << true << 0 << false;
}

void NotesRepositoryTest::uploadSendsOnDeviceCuesOnlyWithoutCloudProcessing()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, cuesJson);
    QFETCH(bool, processed);
    QFETCH(int, cueUpdates);
    QFETCH(bool, cueWriteFails);
    if (stored) {
        // The preference is stored as text, so "true" and "false" are written here as strings,
        // just as setAllowed writes them.
        _secureStore->put(QStringLiteral("ketravo.voice_ai.cloud_allowed"), *stored);
    }
    const VoiceNote onServer = serverNote(QStringLiteral("Voice"));
    const QString path = recording(QStringLiteral("cues.m4a"), QByteArray(2048, 'a'));
    // The row is already synced and has a uid, so the upload can be called without a push. The
    // updates counted below can then only be cue writes.
    insertRow(QStringLiteral("n"), {.remoteUid = std::optional(onServer.uid),
                                    .hasAudio = true,
                                    .transcriptCuesJson = cuesJson,
                                    .localAudioPath = std::optional(path),
                                    .syncState = NoteSyncState::synced});
    // The upload itself is a POST, so a fault on PATCH hits the cue write alone.
    if (cueWriteFails) {
        fault(QStringLiteral("PATCH"), QStringLiteral("/api/v1/user-notes/"), 503);
    }
    const LogCapture log;
    // A failed cue write does not fail the upload.
    awaitTask(_repository->uploadAudioFor(QStringLiteral("n")));
    QCOMPARE(_api->lastUploadProcessed, std::optional(processed));
    // A failed request is counted too: the row with the failing write expects 1.
    QCOMPARE(_api->updates, cueUpdates);
    if (cueUpdates) {
        const VoiceNoteUpdate& sent = _api->updateBodies[0];
        // The body holds the cues and nothing else. Any title or content beside them would
        // overwrite what the server has.
        QCOMPARE(sent.toJson().dump(),
                 std::string(R"({"transcript_cues":)") + cuesJson.toStdString() + "}");
        // After the 503 the server has no cues although the audio arrived. That is the price of
        // not failing the upload over them.
        QCOMPARE(awaitTask(_api->getDetail(onServer.uid)).transcriptCues.size(),
                 qsizetype(cueWriteFails ? 0 : 1));
    }
    QCOMPARE(log.contains(QStringLiteral("[NotesRepository] on-device cue write failed for n: ")),
             cueWriteFails);
    const Note uploaded = row(QStringLiteral("n"));
    // Cleared even when the cue write failed, because the path tracks the audio and not the cues.
    QVERIFY(!uploaded.localAudioPath);
    // Only a processed upload answers with the note; otherwise a pull or an event brings it.
    QCOMPARE(uploaded.hasAudioFile, processed);
    QVERIFY(awaitTask(_api->getDetail(onServer.uid)).hasAudioFile);
    // The repository drops its reference to the recording but leaves the file on disk.
    QVERIFY(QFile::exists(path));
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] uploading audio for n → %1 (2048 bytes, "
                                        "process=%2)")
                             .arg(onServer.uid, processed ? "true" : "false")));
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] audio accepted for n (status=%1); "
                                        "awaiting transcript via realtime/pull")
                             .arg(processed ? "pending_transcription" : "processing")));
}

// The cloud answer is not stored, so the upload goes up unprocessed, and processNote then asks for
// the processing explicitly. Its answer is written to the row.
void NotesRepositoryTest::processNoteWritesTheServerAnswer()
{
    const VoiceNote onServer = serverNote(QStringLiteral("Voice"));
    insertRow(QStringLiteral("n"), {.remoteUid = std::optional(onServer.uid),
                                    .localAudioPath = std::optional(recording("p.m4a", "xyz"))});
    awaitTask(_repository->uploadAudioFor(QStringLiteral("n")));
    awaitTask(_repository->processNote(QStringLiteral("n")));
    const Note processed = row(QStringLiteral("n"));
    QCOMPARE(processed.syncState, NoteSyncState::synced);
    QVERIFY(processed.status != QLatin1String("draft"));
    // A row that does not exist is passed over without an exception, like an upload for a missing
    // row.
    awaitTask(_repository->processNote(QStringLiteral("missing")));
}

// Builds one row for each state a note can be left in, then checks which jobs a sync cycle records
// for it, and that a second cycle adds none.
void NotesRepositoryTest::resyncPendingRecordsEachJobOnce()
{
    const Note voice = awaitTask(_repository->createVoiceNote(
        QStringLiteral("/tmp/v.m4a"), QString(), std::chrono::milliseconds(100)));
    const Note text = awaitTask(_repository->createTextNote(QStringLiteral("t"), QString()));
    // Pending with a recording still here: it needs both a push for its fields and an upload for
    // its audio.
    insertRow(QStringLiteral("pushed-voice"), {.remoteUid = std::optional<QString>("r"),
                                               .hasAudio = true,
                                               .localAudioPath = std::optional<QString>("/tmp/x"),
                                               .syncState = NoteSyncState::pendingPush});
    // A deleted note needs the push that passes its deletion on, but its recording must not be
    // uploaded any more.
    insertRow(QStringLiteral("deleted-voice"), {.hasAudio = true,
                                                .localAudioPath = std::optional<QString>("/tmp/y"),
                                                .deletedAt = QDateTime::currentDateTime(),
                                                .syncState = NoteSyncState::pendingPush});
    insertRow(QStringLiteral("synced"), {});
    // Pushed long ago, its upload given up: the recording is still only here.
    insertRow(QStringLiteral("synced-voice"), {.remoteUid = std::optional<QString>("s"),
                                               .hasAudio = true,
                                               .localAudioPath = std::optional<QString>("/tmp/z")});
    // The notes above recorded three jobs of their own: push and upload for the voice note, push
    // for the text note. Completing them clears the way, since a job still waiting would keep
    // resyncPending from recording another.
    awaitTask(_queue->complete(jobs()[0].id));
    awaitTask(_queue->complete(jobs()[1].id));
    awaitTask(_queue->complete(jobs()[2].id));
    const std::size_t before = jobs().size();
    // Completed jobs stay in the table, so the indexes used above did not shift and the count is
    // still 3. Later checks have to filter by status for the same reason.
    QCOMPARE(before, std::size_t(3));

    // The second call finds the jobs of the first still waiting and must leave them as they are.
    awaitTask(_repository->resyncPending());
    awaitTask(_repository->resyncPending());
    // Keyed by payload, so that the job types recorded for one note can be looked up together.
    QMultiMap<QString, JobType> live;
    for (const SyncJob& job : jobs()) {
        if (job.status == JobStatus::pending) {
            live.insert(job.payloadJson, job.type);
        }
    }
    // Voice note 2, text note 1, pushed-voice 2, deleted-voice 1, synced-voice 1: 7 in all. The
    // plain synced row adds nothing.
    QCOMPARE(live.size(), 7);
    QCOMPARE(live.values(payloadOf(voice.id)).size(), 2);
    QCOMPARE(live.values(payloadOf(text.id)), QList<JobType>{JobType::pushNote});
    QCOMPARE(live.values(payloadOf("pushed-voice")).size(), 2);
    QCOMPARE(live.values(payloadOf("deleted-voice")), QList<JobType>{JobType::pushNote});
    // The row itself is synced, so the upload comes without a push. Its remaining audio path is
    // what gives it away.
    QCOMPARE(live.values(payloadOf("synced-voice")), QList<JobType>{JobType::uploadAudio});

    // Asking for a pull twice before the first has run must leave one job, because a single pull
    // fetches for both.
    awaitTask(_repository->requestPull());
    awaitTask(_repository->requestPull());
    awaitTask(_repository->requestPullNotebooks());
    awaitTask(_repository->requestPullNotebooks());
    // Creating the notebook records its push at once; the resync after it sees that job waiting
    // and adds no second.
    awaitTask(_repository->createNotebook(QStringLiteral("NB")));
    awaitTask(_repository->resyncPendingNotebooks());
    int pulls = 0;
    int notebookPulls = 0;
    int notebookPushes = 0;
    for (const SyncJob& job : jobs()) {
        // Each comparison adds 1 or 0, so one pass counts the three types.
        pulls += job.type == JobType::pullNotes;
        notebookPulls += job.type == JobType::pullNotebooks;
        notebookPushes += job.type == JobType::pushNotebook;
        // A pull concerns no single row, so its payload is an empty object and the missing-id rule
        // does not apply to it.
        if (job.type == JobType::pullNotes) {
            QCOMPARE(job.payloadJson, QStringLiteral("{}"));
        }
    }
    QCOMPARE(pulls, 1);
    QCOMPARE(notebookPulls, 1);
    QCOMPARE(notebookPushes, 1);
}

// Follows one text note through its life: created and pushed, edited and pushed, pinned, deleted
// on the server and finally removed here.
void NotesRepositoryTest::noteCreatedOfflineIsPushedEditedAndDeleted()
{
    const Note note =
        awaitTask(_repository->createTextNote(QStringLiteral("Offline"), QStringLiteral("First")));
    QCOMPARE(drain(), 0);
    const Note pushed = row(note.id);
    QCOMPARE(pushed.syncState, NoteSyncState::synced);
    const QString uid = *pushed.remoteUid;

    // Three fields change in one edit, so a single update carries them all.
    awaitTask(_repository->updateNote(note.id, {.title = QStringLiteral("Second"),
                                                .content = QStringLiteral("<p>Edited</p>"),
                                                .actionItems = QStringList{"Call"}}));
    QCOMPARE(row(note.id).syncState, NoteSyncState::pendingPush);
    QCOMPARE(drain(), 0);
    const VoiceNote edited = awaitTask(_api->getDetail(uid));
    QCOMPARE(edited.title, std::optional<QString>("Second"));
    QCOMPARE(edited.content, QStringLiteral("<p>Edited</p>"));
    QCOMPARE(edited.actionItems, QStringList{"Call"});
    QCOMPARE(row(note.id).syncState, NoteSyncState::synced);

    // Pinning comes before the deletion to show that the flag outlives it and the push that
    // follows.
    awaitTask(_repository->setPinned(note.id, true));
    awaitTask(_repository->deleteNote(note.id));
    QCOMPARE(drain(), 0);
    QVERIFY_THROWS_EXCEPTION(ApiException, awaitTask(_api->getDetail(uid)));
    const Note deleted = row(note.id);
    QCOMPARE(deleted.syncState, NoteSyncState::synced);
    QVERIFY(deleted.deletedAt);
    QVERIFY(deleted.pinned);
    for (const SyncJob& job : jobs()) {
        QCOMPARE(job.status, JobStatus::done);
    }
    // The server no longer lists it: a pull once the 30 s grace is over removes the row.
    NotesRepository later(*_api, *_cloudAi, *_db, *_queue,
                          [] { return QDateTime::currentDateTime().addSecs(60); });
    awaitTask(later.pullNotes());
    QVERIFY(rows().empty());
}

// The full path of a recording when the cloud may process it: upload, transcription on the server,
// then a pull that brings the result.
void NotesRepositoryTest::voiceNoteIsUploadedAndProcessed()
{
    _secureStore->put(QStringLiteral("ketravo.voice_ai.cloud_allowed"), QStringLiteral("true"));
    // The file name contains a space, so it also shows that such a name survives the upload.
    const QString path = recording(QStringLiteral("voice note.m4a"), QByteArray(4096, 'v'));
    const Note note = awaitTask(_repository->createVoiceNote(
        path, QStringLiteral("draft"), std::chrono::milliseconds(4500),
        {.transcript = QStringLiteral("on-device draft"), .title = QStringLiteral("Memo")}));
    QCOMPARE(drain(), 0);
    QCOMPARE(_api->uploads, 1);
    const Note uploaded = row(note.id);
    QVERIFY(uploaded.remoteUid);
    QVERIFY(!uploaded.localAudioPath);
    QVERIFY(uploaded.hasAudioFile);
    QCOMPARE(uploaded.syncState, NoteSyncState::synced);
    // The duration still comes from the recording, 4500 ms / 1000 = 4.5; the answer to the upload
    // must not disturb it.
    QCOMPARE(uploaded.audioDurationSeconds, std::optional<double>(4.5));
    const QString uid = *uploaded.remoteUid;
    // The server works on the audio after it has answered the upload, so the test asks again until
    // the status is "ready". Pulling earlier could fetch a note without its transcript.
    QVERIFY(spinUntil([&] { return awaitTask(_api->getDetail(uid)).status == u"ready"; }));

    awaitTask(_repository->requestPull());
    QCOMPARE(drain(), 0);
    const Note processed = row(note.id);
    QCOMPARE(processed.status, QStringLiteral("ready"));
    QVERIFY(processed.summary);
    // The server's transcript replaces the draft made on the device, while the title the user
    // gave, "Memo", is kept.
    QVERIFY(processed.transcript && *processed.transcript != u"on-device draft");
    QVERIFY(processed.transcriptCuesJson != u"[]");
    QCOMPARE(processed.title, std::optional<QString>("Memo"));
    QCOMPARE(rows().size(), std::size_t(1));
}

// The answer to a push describes the note as it was sent. If the row has changed since, the answer
// must neither overwrite the newer text nor mark the row synced.
void NotesRepositoryTest::editDuringAPushIsKeptAndPushedNext()
{
    const Note note = awaitTask(_repository->createTextNote(QStringLiteral("start"), "Title"));
    // The note is created on the server beforehand, so the push under test is a single update.
    QCOMPARE(drain(), 0);
    const QString uid = *row(note.id).remoteUid;
    // Status 0 leaves the answer alone and only holds it back for 1500 ms, which opens the gap for
    // the second edit.
    fault(QStringLiteral("PATCH"), QStringLiteral("/api/v1/user-notes/"), 0, 1500);
    awaitTask(_repository->updateNote(note.id, {.content = QStringLiteral("<p>first</p>")}));
    const int updatesBefore = _api->updates;
    // The drain is started and deliberately not awaited: it runs on whenever the event loop does,
    // inside the calls below.
    auto draining = _runner->drain();
    // The counter moving shows that the push has read the row and is under way. Editing before
    // that would merely put "second" into the first push.
    QVERIFY(spinUntil([&] { return _api->updates > updatesBefore; }));
    awaitTask(_repository->updateNote(note.id, {.content = QStringLiteral("<p>second</p>")}));
    // The second edit recorded a job of its own while the drain was running, and the same drain
    // takes it too; otherwise the row would still be pending below.
    awaitTask(std::move(draining), std::chrono::seconds(60));
    QCOMPARE(_failedForGood, 0);
    const Note pushed = row(note.id);
    QCOMPARE(pushed.content, QStringLiteral("<p>second</p>"));
    QCOMPARE(pushed.syncState, NoteSyncState::synced);
    // Reads through a plain client, so the server's own copy is checked and not just the local
    // row.
    QCOMPARE(awaitTask(HttpNotesApi(*_client).getDetail(uid)).content,
             QStringLiteral("<p>second</p>"));
}

// The same race with an upload. Processing is allowed because the upload is then answered with the
// whole note, and that answer still carries the old title.
void NotesRepositoryTest::editDuringAnUploadIsKeptAndPushedNext()
{
    _secureStore->put(QStringLiteral("ketravo.voice_ai.cloud_allowed"), QStringLiteral("true"));
    const QString path = recording(QStringLiteral("memo.m4a"), QByteArray(4096, 'v'));
    const Note note = awaitTask(_repository->createVoiceNote(
        path, QString(), std::chrono::milliseconds(1000), {.title = QStringLiteral("Memo")}));
    // Holds back the answer to the audio upload, whose path differs from that of the note's
    // create, so the push before it is not delayed.
    fault(QStringLiteral("POST"), QStringLiteral("/api/v1/voice-notes/"), 0, 1500);
    auto draining = _runner->drain();
    QVERIFY(spinUntil([&] { return _api->uploads == 1; }));
    awaitTask(_repository->updateNote(note.id, {.title = QStringLiteral("Typed meanwhile")}));
    awaitTask(std::move(draining), std::chrono::seconds(60));
    QCOMPARE(_failedForGood, 0);
    const Note uploaded = row(note.id);
    // The two sides are merged: the title comes from the edit, while the audio flag below comes
    // from the server's answer.
    QCOMPARE(uploaded.title, std::optional<QString>("Typed meanwhile"));
    QVERIFY(uploaded.hasAudioFile);
    QVERIFY(!uploaded.localAudioPath);
    QCOMPARE(uploaded.syncState, NoteSyncState::synced);
    QCOMPARE(awaitTask(HttpNotesApi(*_client).getDetail(*uploaded.remoteUid)).title,
             std::optional<QString>("Typed meanwhile"));
}

// The local id is sent with the create as its idempotency key. A create that is repeated with the
// same key gets the note already made instead of a new one.
void NotesRepositoryTest::repeatedCreateOfOneNoteMakesOneServerNote()
{
    // Without a body the push is a create alone, so nothing but the key can lead it to the
    // existing note.
    const Note note = awaitTask(_repository->createTextNote(QString(), QStringLiteral("Once")));
    // An earlier run sent this create and was killed before it kept the answer's uid.
    HttpNotesApi earlier(*_client);
    const VoiceNote first = awaitTask(earlier.create({.noteType = QStringLiteral("text"),
                                                      .title = QStringLiteral("Once"),
                                                      .idempotencyKey = note.id}));
    // Sends the create for the second time, now from the job.
    QCOMPARE(drain(), 0);
    QCOMPARE(row(note.id).remoteUid, std::optional(first.uid));
    // The total the server reports is 1, so the repeated create added nothing.
    QCOMPARE(awaitTask(earlier.list(0)).total, std::optional<qint64>(1));
}

// Notebooks follow the notes in being created locally and pushed by a job, but renaming one that
// the server already has goes to the server first.
void NotesRepositoryTest::notebookCreatedOfflineIsPushedAndRenamed()
{
    const Notebook notebook = awaitTask(_repository->createNotebook(QStringLiteral("Work")));
    QCOMPARE(notebook.syncState, NotebookSyncState::pendingPush);
    QVERIFY(!notebook.remoteUid && !notebook.color);
    QCOMPARE(jobs().front().payloadJson, QStringLiteral(R"({"notebookId":"%1"})").arg(notebook.id));
    // Renamed before its first push, so the push sends "Job" and the server never needs to hear of
    // "Work".
    awaitTask(_repository->renameNotebook(notebook.id, QStringLiteral("Job")));
    QCOMPARE(drain(), 0);
    const Notebook pushed = *awaitTask(_repository->notebookById(notebook.id));
    QCOMPARE(pushed.syncState, NotebookSyncState::synced);
    QVERIFY(pushed.remoteUid);
    QCOMPARE(pushed.name, QStringLiteral("Job"));
    // Pushing a notebook that is already on the server must not create it again; the list still
    // has one entry.
    awaitTask(_repository->pushNotebook(notebook.id));
    QCOMPARE(awaitTask(_api->listNotebooks()).size(), qsizetype(1));

    // No drain follows: the server has the new name as soon as the call returns.
    awaitTask(_repository->renameNotebook(notebook.id, QStringLiteral("Office")));
    QCOMPARE(awaitTask(_api->listNotebooks()).front().name, QStringLiteral("Office"));
    QCOMPARE(awaitTask(_repository->notebookById(notebook.id))->name, QStringLiteral("Office"));

    // The server is asked before the local row is written. When it refuses, the exception reaches
    // the caller and the name stays "Office" on this side as well.
    fault(QStringLiteral("PATCH"), QStringLiteral("/api/v1/user-notebooks"), 503);
    QVERIFY_THROWS_EXCEPTION(ApiException,
                             awaitTask(_repository->renameNotebook(notebook.id, "X")));
    QCOMPARE(awaitTask(_repository->notebookById(notebook.id))->name, QStringLiteral("Office"));
    // An unknown id is passed over without an exception.
    awaitTask(_repository->renameNotebook(QStringLiteral("missing"), QStringLiteral("Y")));

    // A note filed in it carries the notebook to the server.
    const Note filed = awaitTask(_repository->createTextNote(
        QStringLiteral("in notebook"), QString(),
        {.notebookUid = pushed.remoteUid, .notebookName = QStringLiteral("Office")}));
    QCOMPARE(drain(), 0);
    const Note stored = row(filed.id);
    QCOMPARE(stored.notebookUid, pushed.remoteUid);
    QCOMPARE(stored.notebookName, std::optional<QString>("Office"));
}

// The event may name just the uid or bring the note with it; the two take different ways into the
// repository.
void NotesRepositoryTest::eventAdoptedDuringPushLeavesOneRow_data()
{
    QTest::addColumn<bool>("carried");
    QTest::newRow("bare notification") << false;
    QTest::newRow("event carrying the note") << true;
}

// The server announces a note while the push that made it is still running. The event has to be
// matched to the local row; taken for an unknown note, it would add a second row with the same
// remoteUid.
void NotesRepositoryTest::eventAdoptedDuringPushLeavesOneRow()
{
    QFETCH(bool, carried);
    const Note note = awaitTask(_repository->createTextNote(QStringLiteral("Racing"), QString()));
    // The update that follows the create waits on the server, so the push is in flight.
    fault(QStringLiteral("PATCH"), QStringLiteral("/api/v1/user-notes/"), 0, 1500);
    // Shared with the coroutine instead of captured by reference. If a check fails the test
    // returns early, and the coroutine may still set the flag after that.
    auto draining = std::make_shared<bool>(false);
    // Runner and flag are passed as parameters because those are kept in the coroutine's frame.
    // Captures would belong to the lambda object, a temporary that is gone once this statement
    // ends.
    [](JobRunner& runner, std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await runner.drain();
        *done = true;
    }(*_runner, draining);
    QString uid;
    // Asks the server for the uid through a separate client. As soon as the note is listed, the
    // create has been carried out and the delayed update is what remains.
    QVERIFY(spinUntil([&] {
        const VoiceNotePage page = awaitTask(HttpNotesApi(*_client).list());
        if (page.items.isEmpty()) {
            return false;
        }
        uid = page.items.front().uid;
        return true;
    }));
    // Checks that the race is really being tested: had the push finished already, the event would
    // arrive after it.
    QVERIFY(!*draining);
    if (carried) {
        // The event carries no title, empty content and an old date, as the server sees a note
        // whose content has not arrived. Taking it over would wipe the text that is about to be
        // sent.
        const Json payload{{"uid", uid.toStdString()},
                           {"title", nullptr},
                           {"content", ""},
                           {"updated_at", "2020-01-01T00:00:00Z"}};
        awaitTask(_repository->adoptServerEvent(uid, payload));
    } else {
        awaitTask(_repository->adoptServerEvent(uid, std::nullopt));
    }
    // The event was adopted without waiting for the push, which is still running.
    QVERIFY(!*draining);
    QVERIFY(spinUntil([&] { return *draining; }, std::chrono::seconds(20)));
    QCOMPARE(_failedForGood, 0);
    const std::vector<Note> all = rows();
    QCOMPARE(all.size(), std::size_t(1));
    QCOMPARE(all[0].id, note.id);
    QCOMPARE(all[0].remoteUid, std::optional(uid));
    // The local text won over the empty content of the event.
    QCOMPARE(all[0].content, QStringLiteral("<p>Racing</p>"));
    QCOMPARE(all[0].syncState, NoteSyncState::synced);
}

// The same race with the real event stream: the server's own announcements arrive during five
// pushes, in whatever order they come.
void NotesRepositoryTest::realtimeEventsDuringPushesLeaveOneRowEach()
{
    // Declared before the RealtimeSync that refers to it, so it is destroyed after it.
    IgnoredEvents tasks;
    RealtimeSync realtime(_client->authenticated(), *_repository, tasks);
    realtime.start();
    // Events are sent to streams that are open, so the notes may be created only once the server
    // counts this one. Otherwise their announcements could pass unseen.
    QVERIFY(spinUntil([&] { return _server->openDemoEventStreams() == 1; }));
    QStringList ids;
    for (int i = 0; i < 5; ++i) {
        ids.append(
            awaitTask(_repository->createTextNote(QStringLiteral("Note %1").arg(i), QString())).id);
    }
    QCOMPARE(drain(), 0);
    // Events of another device's note arrive too.
    const VoiceNote elsewhere = serverNote(QStringLiteral("Elsewhere"), QStringLiteral("<p>e</p>"));
    // A note first met through an event gets the server's uid as its local id, which is why it can
    // be looked up by that uid.
    QVERIFY(spinUntil([&] { return awaitTask(_repository->noteById(elsewhere.uid)).has_value(); }));
    // Five notes from here and one from elsewhere make 6; a duplicated row would show as a higher
    // number.
    QCOMPARE(rows().size(), std::size_t(6));
    for (const QString& id : ids) {
        const Note stored = row(id);
        QVERIFY(stored.remoteUid);
        QCOMPARE(rowsWithRemoteUid(*stored.remoteUid).size(), std::size_t(1));
    }
    HttpNotesApi api(*_client);
    awaitTask(api.deleteNote(elsewhere.uid));
    // The row here was not deleted locally, so the announced deletion removes it outright instead
    // of leaving a marked row.
    QVERIFY(spinUntil([&] { return !awaitTask(_repository->noteById(elsewhere.uid)); }));
    realtime.stop();
}

// Coroutines of the repository can still be waiting for the server when it is destroyed. On waking
// they must not use its members; the two halves cover a caller awaiting the work and work nobody
// awaits.
void NotesRepositoryTest::destroyedRepositoryIsNotTouchedByWaitingWork()
{
    // A pull waiting on the server when the repository goes.
    const VoiceNote titleOnly = serverNote(QStringLiteral("Title only"));
    fault(QStringLiteral("GET"), QStringLiteral("/api/v1/user-notes"), 0, 500);
    // Three outcomes fit in here: no value while the pull is running, an empty string when it
    // ended normally, and the message when it threw. It is shared because the coroutine outlives
    // the statement that starts it.
    auto outcome = std::make_shared<std::optional<QString>>();
    // The task is moved in as a parameter, so the coroutine's frame keeps the pull alive while the
    // repository goes away.
    [](QCoro::Task<void> pulling,
       std::shared_ptr<std::optional<QString>> result) -> QCoro::Task<void> {
        try {
            co_await std::move(pulling);
            *result = QString();
        } catch (const std::exception& error) {
            *result = QString::fromUtf8(error.what());
        }
    }(_repository->pullNotes(), outcome);
    // Destroyed while the list request is held back for 500 ms, so the pull wakes up without its
    // repository.
    _repository.reset();
    QVERIFY(spinUntil([&] { return outcome->has_value(); }));
    // The caller gets an exception and not a quiet return; a job could otherwise take the
    // broken-off pull for a finished one.
    QCOMPARE(**outcome, QStringLiteral("NotesRepository was destroyed while waiting"));
    QVERIFY(rows().empty());

    // A detail refresh started by a pull, still waiting when the repository goes.
    _repository = std::make_unique<NotesRepository>(*_api, *_cloudAi, *_db, *_queue);
    // The handlers hold a plain pointer to the repository, so the runner has to be rebuilt
    // together with it.
    _runner = std::make_unique<JobRunner>(*_queue, handlers(_repository.get()),
                                          [](const SyncJob&, const std::exception_ptr&) {});
    // Adds the note's uid to the path, so the list request passes at once and the request for this
    // note's details is the one that waits.
    fault(QStringLiteral("GET"), QStringLiteral("/api/v1/user-notes/") + titleOnly.uid, 0, 500);
    awaitTask(_repository->pullNotes());
    // pullNotes has returned, yet a detail request has started and not ended. The refresh runs on
    // its own, and awaiting the pull does not cover it.
    QVERIFY(spinUntil([&] { return _api->detailsStarted == 1; }));
    QCOMPARE(_api->detailsFinished, 0);
    // The runner goes first because its handlers point into the repository.
    _runner.reset();
    _repository.reset();
    // Waits until the held-back answer has come in, with nobody left to receive it. Without this
    // the test could end before the risky moment.
    QVERIFY(spinUntil([&] { return _api->detailsFinished == 1; }));
    // Read through the database thread, behind any write the refresh could still make.
    QCOMPARE(rows().size(), std::size_t(1));
}

// The preference has three states: allowed, refused and unknown. The rows show which stored text
// gives which.
void NotesRepositoryTest::cloudAiPreferenceStore_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<std::optional<bool>>("allowed");
    QTest::newRow("nothing stored") << std::optional<QString>() << false << std::optional<bool>();
    QTest::newRow("true") << std::optional<QString>("true") << false << std::optional(true);
    QTest::newRow("false") << std::optional<QString>("false") << false << std::optional(false);
    // Text other than the two expected words counts as a refusal, so a damaged entry cannot switch
    // the cloud on.
    QTest::newRow("other text") << std::optional<QString>("yes") << false << std::optional(false);
    // The stored "true" cannot be read, so the answer is unknown and not a refusal. A caller can
    // then tell a locked keychain from a user who said no.
    QTest::newRow("keychain locked")
        << std::optional<QString>("true") << true << std::optional<bool>();
}

void NotesRepositoryTest::cloudAiPreferenceStore()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(bool, locked);
    QFETCH(std::optional<bool>, allowed);
    const QString key = QStringLiteral("ketravo.voice_ai.cloud_allowed");
    // Written before the lock is set, because the locked case needs an entry that exists but
    // cannot be reached.
    if (stored) {
        _secureStore->put(key, *stored);
    }
    _secureStore->setLocked(locked);
    const LogCapture log;
    // A failed read gives no value and a log line instead of an exception, so callers need no
    // handling of their own.
    QCOMPARE(awaitTask(_cloudAi->isAllowed()), allowed);
    QCOMPARE(log.contains(QStringLiteral("[CloudAiPref] read failed: ")), locked);
    awaitTask(_cloudAi->setAllowed(false));
    QCOMPARE(log.contains(QStringLiteral("[CloudAiPref] write failed: ")), locked);
    // The failed write leaves the old "true" in place; when unlocked, the entry becomes "false".
    // The entry is looked up directly in the store, which works while it is locked.
    QCOMPARE(_secureStore->entry(key), locked ? stored : std::optional<QString>("false"));
    _secureStore->setLocked(false);
    // Once unlocked the same object writes again: an earlier failure is not remembered.
    awaitTask(_cloudAi->setAllowed(true));
    QCOMPARE(_secureStore->entry(key), std::optional<QString>("true"));
}

// Runs on an application object without a GUI, which gives the coroutines and streams their event
// loop and needs no display. The class with Q_OBJECT is declared in this source file, so the
// generated moc code has to be included after it.
QTEST_GUILESS_MAIN(NotesRepositoryTest)
#include "test_notes_repository.moc"
