// NotesRepository, inbound half, on a real database file against the dev server: the
// merge rule, which columns a server copy owns (list answers versus detail answers),
// the detail fetched once for a list answer without a body, duplicate removal, the
// reconcile of a complete multi-page list and its skipping when the pages disagree
// with the total, server deletions, event adoption with audio salvage, and notebooks.

#include "log_capture.h"
#include "notes/note_record_error.h"
#include "notes_repository_fixture.h"

#include <QCoreApplication>
#include <QTest>
#include <atomic>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// One cue in the stored form, with s, e and t as its keys. It is compared as text, so a pull that
// rewrote the column would show up even if the cue stayed the same.
const QString cuesJson = QStringLiteral("[{\"s\":0,\"e\":900,\"t\":\"Hi\"}]");

} // namespace

// Each test puts notes on the dev server and rows in the local database, lets the repository pull
// or adopt an event, and then reads the rows back. The alterPage hook changes a list answer before
// the repository sees it, which produces answers the server would not give by itself. The counters
// in _api tell how many list and detail requests went out, and the captured log tells whether the
// reconcile ran.
class NotesMergeTest : public QObject, private NotesRepositoryFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { startServer(); }
    // Qt Test calls this before every data row, not just once per test function. The exact request
    // and row counts below rely on that fresh start.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void mergeKeepsPendingEditsUnlessTheServerIsNewer_data();
    void mergeKeepsPendingEditsUnlessTheServerIsNewer();
    void listAnswerWithoutBodyFetchesTheDetailOnce();
    void listAnswerKeepsCuesAndTranscriptThatDetailClears();
    void emptyServerContentNeverClearsTheLocalBody_data();
    void emptyServerContentNeverClearsTheLocalBody();
    void dedupeKeepsTheBestRow_data();
    void dedupeKeepsTheBestRow();
    void reconcileRemovesOnlyOldSyncedOrphans_data();
    void reconcileRemovesOnlyOldSyncedOrphans();
    void pullReadsEveryPage_data();
    void pullReadsEveryPage();
    void pullStopsAtAPageWithNothingNew();
    void pullAsksForTheNextPageWhileAPageMerges();
    void removeServerDeletedKeepsPendingRows();
    void bareEventIsIgnoredWhileALocalCreateWaits();
    void eventSalvagesAudioOfADuplicateRow_data();
    void eventSalvagesAudioOfADuplicateRow();
    void carriedEventKeepsAPendingEdit();
    void pullNotebooksAdoptsAndRenamesButNeverDeletes();
};

void NotesMergeTest::mergeKeepsPendingEditsUnlessTheServerIsNewer_data()
{
    QTest::addColumn<NoteSyncState>("state");
    QTest::addColumn<int>("serverOffsetMs");
    // Whether the server's own columns are written, and whether the user's are too.
    QTest::addColumn<bool>("serverColumns");
    QTest::addColumn<bool>("serverWins");
    QTest::newRow("pending, server a second older")
        << NoteSyncState::pendingPush << -1000 << false << false;
    // A tie goes to the local edit: the server has to be strictly newer before it may write
    // anything to a pending row.
    QTest::newRow("pending, same second") << NoteSyncState::pendingPush << 0 << false << false;
    // The local edit came at .782 of the second and is stored as .000.
    QTest::newRow("pending, server earlier in the same second")
        << NoteSyncState::pendingPush << 564 << false << false;
    // The server's 10:00:06 beats the local 10:00:05, so columns such as the summary are taken
    // over. The title and body still belong to the edit that waits for its push.
    QTest::newRow("pending, server a second newer")
        << NoteSyncState::pendingPush << 1000 << true << false;
    // Without a pending edit there is nothing to protect, so the server's copy is taken even when
    // it is a minute older.
    QTest::newRow("synced, server older") << NoteSyncState::synced << -60000 << true << true;
}

void NotesMergeTest::mergeKeepsPendingEditsUnlessTheServerIsNewer()
{
    QFETCH(NoteSyncState, state);
    QFETCH(int, serverOffsetMs);
    QFETCH(bool, serverColumns);
    QFETCH(bool, serverWins);
    const VoiceNote onServer =
        serverNote(QStringLiteral("Server title"), QStringLiteral("<p>S</p>"));
    const QDateTime local(QDate(2026, 12, 1), QTime(10, 0, 5));
    // The row has its own id and is tied to the server note only through remoteUid, so the merge
    // has to find it by that uid.
    insertRow(QStringLiteral("local"), {.remoteUid = std::optional(onServer.uid),
                                        .title = std::optional<QString>("Local title"),
                                        .content = QStringLiteral("<p>L</p>"),
                                        .localAudioPath = std::optional<QString>("/tmp/keep.m4a"),
                                        .errorMessage = std::optional<QString>("kept"),
                                        .updatedAt = local,
                                        .pinned = true,
                                        .syncState = state});
    // The server's own timestamp cannot be chosen when the note is created, so the time under test
    // is put into the list answer here.
    _api->alterPage = [&](VoiceNotePage& page, int) {
        for (VoiceNote& note : page.items) {
            note.updatedAt = local.addMSecs(serverOffsetMs).toUTC();
            note.summary = QStringLiteral("Server summary");
        }
    };
    awaitTask(_repository->pullNotes());
    const Note merged = row(QStringLiteral("local"));
    // The local row starts without a summary, so finding one proves that the server's columns were
    // written.
    QCOMPARE(merged.summary,
             serverColumns ? std::optional<QString>("Server summary") : std::optional<QString>());
    QCOMPARE(merged.title, serverWins ? std::optional<QString>("Server title")
                                      : std::optional<QString>("Local title"));
    QCOMPARE(merged.content, serverWins ? QStringLiteral("<p>S</p>") : QStringLiteral("<p>L</p>"));
    QCOMPARE(merged.syncState, serverWins ? NoteSyncState::synced : NoteSyncState::pendingPush);
    // Whole seconds are compared because the stored time has no milliseconds. In the "server a
    // second newer" case the row keeps 10:00:05 although its summary was replaced, since the time
    // goes with the user's edit.
    QCOMPARE(merged.updatedAt.toSecsSinceEpoch(),
             serverWins ? local.addMSecs(serverOffsetMs).toSecsSinceEpoch()
                        : local.toSecsSinceEpoch());
    // Columns the server never owns.
    QVERIFY(merged.pinned);
    QCOMPARE(merged.localAudioPath, std::optional<QString>("/tmp/keep.m4a"));
    QCOMPARE(merged.errorMessage, std::optional<QString>("kept"));
    // The server note was merged into the existing row and not added as a second one.
    QCOMPARE(rows().size(), std::size_t(1));
}

// A list answer may leave out a note's body. The repository then asks for the detail, but only
// once per note in the lifetime of one repository object.
void NotesMergeTest::listAnswerWithoutBodyFetchesTheDetailOnce()
{
    const VoiceNote titleOnly = serverNote(QStringLiteral("Title only"));
    serverNote(QStringLiteral("With body"), QStringLiteral("<p>words</p>"));
    // The list answer leaves the body out; the detail has it.
    awaitTask(HttpNotesApi(*_client).update(
        titleOnly.uid, VoiceNoteUpdate{.content = QStringLiteral("<p>full</p>")}));
    // Both the body and the excerpt are emptied, and only for this one note. The other note keeps
    // its body and shows that a complete list entry causes no request.
    _api->alterPage = [&](VoiceNotePage& page, int) {
        for (VoiceNote& note : page.items) {
            if (note.uid == titleOnly.uid) {
                note.content.clear();
                note.excerpt.clear();
            }
        }
    };
    awaitTask(_repository->pullNotes());
    // The detail request runs on after the pull has returned, so the test waits for it here.
    QVERIFY(spinUntil([&] { return _api->detailsFinished == 1; }));
    QCOMPARE(_api->detailsStarted, 1);
    // A finished request does not yet mean a written row, so the content is waited for separately.
    QVERIFY(spinUntil([&] { return row(titleOnly.uid).content == u"<p>full</p>"; }));

    // The body is back, but the list still leaves it out: no second request in this run.
    NotesCompanion blank;
    // Emptying the row by hand makes the note look as if it needed its detail again. If the row
    // still had its body, the next pull would have no reason to ask and the check would prove
    // nothing.
    blank.content = QString();
    blank.bodyText = QString();
    awaitTask(_db->update(NotesTable::id == titleOnly.uid, blank));
    awaitTask(_repository->pullNotes());
    // A refresh started by the pull reads its row first and asks the server as soon as
    // the read answers: one read queued behind it has seen any such request go out.
    awaitTask(_db->count(Query<NotesTable>()));
    // The count stays at 1 although the row is empty again, so what holds the request back is the
    // repository's memory and not the state of the row.
    QCOMPARE(_api->detailsStarted, 1);

    // Another run of the application fetches it again.
    NotesRepository nextRun(*_api, *_cloudAi, *_db, *_queue);
    // The new object shares the database, queue and API with the old one but not its memory of
    // fetched details. The same empty row therefore leads to request number 2.
    awaitTask(nextRun.pullNotes());
    QVERIFY(spinUntil([&] { return _api->detailsFinished == 2; }));
}

// The two kinds of answer treat a missing transcript differently. In a list answer it means the
// value was not sent and the local one stays, while a detail answer is taken as complete and
// clears it.
void NotesMergeTest::listAnswerKeepsCuesAndTranscriptThatDetailClears()
{
    const VoiceNote onServer = serverNote(QStringLiteral("Voice"), QStringLiteral("<p>b</p>"));
    // The playable and retention flags are set to the opposite of what the later answers bring, so
    // each step shows whether they were written.
    insertRow(QStringLiteral("n"), {.remoteUid = std::optional(onServer.uid),
                                    .transcript = std::optional<QString>("Old transcript"),
                                    .transcriptCuesJson = cuesJson,
                                    .transcriptCuesPlayable = true,
                                    .audioRetentionEnabled = false,
                                    .updatedAt = QDateTime::currentDateTime().addDays(-1)});
    // The dev server's note has neither transcript nor cues.
    awaitTask(_repository->pullNotes());
    Note merged = row(QStringLiteral("n"));
    QCOMPARE(merged.transcript, std::optional<QString>("Old transcript"));
    QCOMPARE(merged.transcriptCuesJson, cuesJson);
    QVERIFY(merged.transcriptCuesPlayable);
    QVERIFY(!merged.audioRetentionEnabled);
    QCOMPARE(merged.syncState, NoteSyncState::synced);

    // A list answer that has them writes them.
    _api->alterPage = [](VoiceNotePage& page, int) {
        for (VoiceNote& note : page.items) {
            note.transcript = QStringLiteral("Listed");
            note.transcriptCues = {TranscriptCue{1, 2, QStringLiteral("x"), QStringLiteral("B")}};
        }
    };
    awaitTask(_repository->pullNotes());
    merged = row(QStringLiteral("n"));
    QCOMPARE(merged.transcript, std::optional<QString>("Listed"));
    // The cue {1, 2, "x", "B"} is stored under the short keys s, e, t and spk.
    QCOMPARE(merged.transcriptCuesJson, QStringLiteral(R"([{"s":1,"e":2,"t":"x","spk":"B"}])"));
    // Both flags survived the first pull and change now, so they are written together with the
    // transcript and cues and not by every list answer.
    QVERIFY(!merged.transcriptCuesPlayable);
    QVERIFY(merged.audioRetentionEnabled);

    // A detail answer without them clears them.
    awaitTask(_repository->refreshNoteDetail(QStringLiteral("n")));
    merged = row(QStringLiteral("n"));
    QVERIFY(!merged.transcript);
    // Cleared cues are stored as an empty JSON array, not as an empty string.
    QCOMPARE(merged.transcriptCuesJson, QStringLiteral("[]"));
    QVERIFY(!merged.transcriptCuesPlayable);
    QVERIFY(merged.audioRetentionEnabled);

    // Nothing happens for a row that is gone or never reached the server.
    insertRow(QStringLiteral("local-only"), {});
    awaitTask(_repository->refreshNoteDetail(QStringLiteral("local-only")));
    awaitTask(_repository->refreshNoteDetail(QStringLiteral("missing")));
    // The single request is the refresh of "n" above. A row without a server uid has nothing to
    // ask for, and an unknown id has no row, so both calls end without an error and without a
    // request.
    QCOMPARE(_api->detailsStarted, 1);
}

void NotesMergeTest::emptyServerContentNeverClearsTheLocalBody_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("pull") << "pull";
    QTest::newRow("detail") << "detail";
    QTest::newRow("bare event") << "bare event";
    QTest::newRow("carried event") << "carried event";
}

// All four ways in which a server copy can reach a row must leave a local body alone when the
// server's content is empty. The other columns are still taken over.
void NotesMergeTest::emptyServerContentNeverClearsTheLocalBody()
{
    QFETCH(QString, path);
    // The server note is created with a title only, so its content is empty in every kind of
    // answer.
    const VoiceNote onServer = serverNote(QStringLiteral("Server"));
    insertRow(QStringLiteral("n"), {.remoteUid = std::optional(onServer.uid),
                                    .content = QStringLiteral("<p>Local body</p>"),
                                    .bodyText = QStringLiteral("Local body"),
                                    .updatedAt = QDateTime::currentDateTime().addDays(-1)});
    if (path == u"pull") {
        awaitTask(_repository->pullNotes());
    } else if (path == u"detail") {
        awaitTask(_repository->refreshNoteDetail(QStringLiteral("n")));
    } else if (path == u"bare event") {
        // An event without a payload only names the note, so the repository has to fetch the
        // detail itself.
        awaitTask(_repository->adoptServerEvent(onServer.uid, std::nullopt));
    } else {
        // The payload leaves the content out altogether, which must count the same as an empty
        // one.
        const Json payload{{"uid", onServer.uid.toStdString()}, {"title", "Server"}};
        awaitTask(_repository->adoptServerEvent(onServer.uid, payload));
    }
    const Note written = row(QStringLiteral("n"));
    QCOMPARE(written.content, QStringLiteral("<p>Local body</p>"));
    // The rule covers content alone: the plain text column takes the server's empty value.
    QCOMPARE(written.bodyText, QString());
    QCOMPARE(written.title, std::optional<QString>("Server"));
    QCOMPARE(written.syncState, NoteSyncState::synced);
    // The refresh and the bare event each ask for the detail once. The carried event brings its
    // own data, and the pull sees that the row still has a body and so does not ask.
    QCOMPARE(_api->detailsStarted, path == u"pull" ? 0 : path == u"carried event" ? 0 : 1);
}

void NotesMergeTest::dedupeKeepsTheBestRow_data()
{
    // Rows in storage order: "id|a" has a local audio path, "id|" none; "+" has content.
    QTest::addColumn<QStringList>("group");
    QTest::addColumn<QString>("survivor");
    // Local audio outranks content. A recording that has not been uploaded may exist nowhere else.
    QTest::newRow("pending audio beats content") << QStringList{"first|a", "second|+"} << "first";
    QTest::newRow("content beats nothing") << QStringList{"first|", "second|+"} << "second";
    // Storage order decides only between equal scores.
    QTest::newRow("equal scores: first read") << QStringList{"first|+", "second|+"} << "first";
    // The best row comes last here, so a rule that simply kept the first row, or the first one
    // with audio, would fail.
    QTest::newRow("audio and content beat audio")
        << QStringList{"first|", "second|a", "third|a+"} << "third";
}

// The duplicates are removed as part of a pull, although the server does not list their uid.
void NotesMergeTest::dedupeKeepsTheBestRow()
{
    QFETCH(QStringList, group);
    QFETCH(QString, survivor);
    for (const QString& member : group) {
        // "third|a+" splits into the id "third" and the flags "a+", while "first|" gives empty
        // flags.
        const QString id = member.section(u'|', 0, 0);
        const QString flags = member.section(u'|', 1);
        // Every row is pending, because the reconcile in the same pull leaves pending rows alone.
        // Synced rows with an unlisted uid could be removed for that reason and hide what the
        // duplicate rule did.
        insertRow(id, {.remoteUid = std::optional<QString>("dup-uid"),
                       .content = flags.contains(u'+') ? QStringLiteral("<p>c</p>") : QString(),
                       .localAudioPath = flags.contains(u'a')
                                             ? std::optional<QString>("/tmp/" + id + ".m4a")
                                             : std::optional<QString>(),
                       .syncState = NoteSyncState::pendingPush});
    }
    // Neither rows without a server uid nor a row of another uid are duplicates.
    insertRow(QStringLiteral("local-1"), {.syncState = NoteSyncState::pendingPush});
    insertRow(QStringLiteral("local-2"), {.syncState = NoteSyncState::pendingPush});
    insertRow(QStringLiteral("other"), {.remoteUid = std::optional<QString>("other-uid"),
                                        .syncState = NoteSyncState::pendingPush});
    awaitTask(_repository->pullNotes());
    QSet<QString> ids;
    for (const Note& note : rows()) {
        ids.insert(note.id);
    }
    // Comparing the whole set checks both sides at once: the losing rows are gone and the
    // unrelated ones are still there.
    QCOMPARE(ids, (QSet<QString>{survivor, "local-1", "local-2", "other"}));
}

void NotesMergeTest::reconcileRemovesOnlyOldSyncedOrphans_data()
{
    QTest::addColumn<int>("ageSeconds");
    QTest::addColumn<NoteSyncState>("state");
    QTest::addColumn<bool>("hasRemoteUid");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("log");
    // A row this young is spared even though the server does not list it. It may have been created
    // after the server put its answer together.
    QTest::newRow("synced, 10 s old")
        << 10 << NoteSyncState::synced << true << true << "deleted 0 local orphan(s), grace-kept 1";
    // The limit lies between these two ages, so 31 seconds is enough to lose the protection.
    QTest::newRow("synced, 31 s old") << 31 << NoteSyncState::synced << true << false
                                      << "deleted 1 local orphan(s), grace-kept 0";
    // An empty log text means that no reconcile line may appear at all. A pending row is no
    // candidate, so it is not counted as kept by the grace period either.
    QTest::newRow("pending, an hour old")
        << 3600 << NoteSyncState::pendingPush << true << true << "";
    // A row without a server uid cannot have been deleted on the server, whatever its age or
    // state.
    QTest::newRow("never pushed, an hour old")
        << 3600 << NoteSyncState::synced << false << true << "";
}

void NotesMergeTest::reconcileRemovesOnlyOldSyncedOrphans()
{
    QFETCH(int, ageSeconds);
    QFETCH(NoteSyncState, state);
    QFETCH(bool, hasRemoteUid);
    QFETCH(bool, kept);
    QFETCH(QString, log);
    // This note makes the list complete with a total of 1, which is the "1 on server" in the
    // expected log line.
    const VoiceNote listed = serverNote(QStringLiteral("Listed"), QStringLiteral("<p>x</p>"));
    // The age under test goes into createdAt, which is what the grace period is measured from.
    insertRow(
        QStringLiteral("orphan"),
        {.remoteUid = hasRemoteUid ? std::optional<QString>("gone-uid") : std::optional<QString>(),
         .createdAt = QDateTime::currentDateTime().addSecs(-ageSeconds),
         .syncState = state});
    const LogCapture capture;
    awaitTask(_repository->pullNotes());
    QCOMPARE(awaitTask(_repository->noteById(QStringLiteral("orphan"))).has_value(), kept);
    // A note adopted from a list gets the server uid as its local id, so it can be looked up by
    // that uid.
    QVERIFY(awaitTask(_repository->noteById(listed.uid)));
    const bool logged = capture.contains(QStringLiteral("[NotesRepository] reconcile: "));
    QCOMPARE(logged, !log.isEmpty());
    if (logged) {
        QVERIFY(
            capture.contains(QStringLiteral("[NotesRepository] reconcile: 1 on server, ") + log));
    }
}

// The seeded 250 notes come in pages of 100, so a full read asks at offsets 0, 100 and 200. Rows
// may be deleted only if the pages together account for the whole total.
void NotesMergeTest::pullReadsEveryPage_data()
{
    QTest::addColumn<QString>("answers");
    QTest::addColumn<int>("expectedLists");
    QTest::addColumn<bool>("reconciled");
    QTest::newRow("three complete pages") << "complete" << 3 << true;
    // Without a total the repository cannot tell whether more pages follow, so it stops after the
    // first and deletes nothing.
    QTest::newRow("no total") << "no total" << 1 << false;
    // A different total on page two means that the list changed during the read, so the third page
    // is not asked for.
    QTest::newRow("total changes between pages") << "total changes" << 2 << false;
    // The reading goes on to the end here, but the repeated note leaves the count of different
    // notes short of the total.
    QTest::newRow("a page repeats a note") << "repeated note" << 3 << false;
}

void NotesMergeTest::pullReadsEveryPage()
{
    QFETCH(QString, answers);
    QFETCH(int, expectedLists);
    QFETCH(bool, reconciled);
    const QStringList uids = seedServerNotes(250);
    // Rows of notes the server holds on every page, stored long ago.
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-7);
    // These rows are a week old and so beyond the grace period. Each one would be deleted if the
    // reconcile trusted a list that lacked its page.
    for (const QString& uid : {uids[0], uids[150], uids[249]}) {
        insertRow(uid,
                  {.remoteUid = std::optional(uid), .createdAt = longAgo, .updatedAt = longAgo});
    }
    // This row is the marker for the reconcile: it disappears if the reconcile ran and stays if it
    // was skipped.
    insertRow(QStringLiteral("old-orphan"),
              {.remoteUid = std::optional<QString>("gone"), .createdAt = longAgo});
    QString firstUid;
    _api->alterPage = [&](VoiceNotePage& page, int offset) {
        // The first uid is remembered so that the second page can repeat it in the "repeated note"
        // case.
        if (offset == 0 && !page.items.isEmpty()) {
            firstUid = page.items.front().uid;
        }
        if (answers == u"no total") {
            page.total.reset();
        } else if (answers == u"total changes" && offset > 0) {
            // The first page said 250 and the following one now says 251.
            page.total = *page.total + 1;
        } else if (answers == u"repeated note" && offset == 100) {
            // The last note of the page moves to the front and the very first note of the list
            // takes its place. The page still has 100 entries, but the note that stood in front is
            // lost, so the three pages hold 250 entries and only 249 different notes.
            page.items.front() = page.items.back();
            page.items.back() = VoiceNote::fromJson(
                Json{{"uid", firstUid.toStdString()}, {"content", "<p>again</p>"}});
        }
    };
    const LogCapture log;
    awaitTask(_repository->pullNotes(), std::chrono::seconds(60));
    QCOMPARE(_api->lists, expectedLists);
    QCOMPARE(awaitTask(_repository->noteById(QStringLiteral("old-orphan"))).has_value(),
             !reconciled);
    QCOMPARE(log.contains(QStringLiteral("[NotesRepository] reconcile: 250 on server, deleted 1 "
                                         "local orphan(s), grace-kept 0")),
             reconciled);
    QCOMPARE(log.contains(QStringLiteral("deletion reconcile skipped")), !reconciled);
    // No row of a note the server holds is ever removed.
    for (const QString& uid : {uids[0], uids[150], uids[249]}) {
        QVERIFY(awaitTask(_repository->noteById(uid)));
    }
    if (answers == u"complete") {
        // The orphan is gone and the three old rows were matched by uid, so the count is exactly
        // that of the server.
        QCOMPARE(rows().size(), std::size_t(250));
        QCOMPARE(_api->detailsStarted, 0);
        for (const Note& note : rows()) {
            QCOMPARE(note.syncState, NoteSyncState::synced);
            QCOMPARE(note.id, *note.remoteUid);
        }
    }
}

// The end of the list cannot be found by the total alone. If the server repeats a page, the pull
// has to stop by itself or it would go on asking for the missing notes.
void NotesMergeTest::pullStopsAtAPageWithNothingNew()
{
    seedServerNotes(250);
    insertRow(QStringLiteral("old-orphan"),
              {.remoteUid = std::optional<QString>("gone"),
               .createdAt = QDateTime::currentDateTime().addDays(-7)});
    // A server that answers every page from the start.
    _server->control(QStringLiteral("/__test/notes/paging"), {{"ignore_offset", true}});
    const LogCapture log;
    awaitTask(_repository->pullNotes(), std::chrono::seconds(60));
    // The second request brings the same 100 notes again. None of them is new, so there is no
    // third request.
    QCOMPARE(_api->lists, 2);
    QVERIFY(log.contains(QStringLiteral("a page brought nothing new")));
    // Only 100 of the 250 notes were seen, so the list is incomplete and even a week-old orphan
    // has to stay.
    QVERIFY(awaitTask(_repository->noteById(QStringLiteral("old-orphan"))));
    // The 100 notes of the repeated page and the orphan.
    QCOMPARE(rows().size(), std::size_t(101));
}

// A long pull overlaps the requests with the merges: the second page is asked for while
// the first one still waits for the database.
void NotesMergeTest::pullAsksForTheNextPageWhileAPageMerges()
{
    // With 100 notes to a page this makes two pages, at offsets 0 and 100.
    seedServerNotes(150);
    std::atomic<bool> released = false;
    // The task is kept outside the hook so that it outlives the call that starts it.
    std::optional<QCoro::Task<void>> holding;
    _api->alterPage = [&](VoiceNotePage&, int offset) {
        if (offset == 0) {
            // The first page's merge queues behind this.
            holding.emplace(_db->run([&released](DatabaseSession&) { released.wait(false); }));
        }
    };
    // The pull is started but not awaited yet, because it cannot finish while the database is
    // held.
    QCoro::Task<void> pulling = _repository->pullNotes();
    // The result is only stored here. A failing check would leave the function at once, with the
    // database job still waiting on a local variable that no longer exists.
    const bool askedWhileHeld = spinUntil([&] { return _api->lists == 2; });
    // The value has to change before the wake-up call, since the waiting job goes back to sleep if
    // it still finds false.
    released = true;
    released.notify_all();
    awaitTask(std::move(pulling), std::chrono::seconds(60));
    QVERIFY(askedWhileHeld);
    QCOMPARE(rows().size(), std::size_t(150));
}

// A deletion on the server removes a synced row but not one with an unpushed edit, which would
// otherwise be lost.
void NotesMergeTest::removeServerDeletedKeepsPendingRows()
{
    insertRow(QStringLiteral("synced"), {.remoteUid = std::optional<QString>("u1")});
    insertRow(QStringLiteral("pending"),
              {.remoteUid = std::optional<QString>("u2"), .syncState = NoteSyncState::pendingPush});
    awaitTask(_repository->removeServerDeleted(QStringLiteral("u1")));
    awaitTask(_repository->removeServerDeleted(QStringLiteral("u2")));
    // No row has this uid, and the call has to finish without an error.
    awaitTask(_repository->removeServerDeleted(QStringLiteral("u3")));
    QVERIFY(!awaitTask(_repository->noteById(QStringLiteral("synced"))));
    QVERIFY(awaitTask(_repository->noteById(QStringLiteral("pending"))));
}

void NotesMergeTest::bareEventIsIgnoredWhileALocalCreateWaits()
{
    const VoiceNote announced = serverNote(QStringLiteral("Announced"), QStringLiteral("<p>a</p>"));
    // The new note has no server uid yet, so it counts as a create that waits for its push.
    const Note waiting = awaitTask(_repository->createTextNote(QStringLiteral("Mine"), QString()));
    awaitTask(_repository->adoptServerEvent(announced.uid, std::nullopt));
    // The announced uid matches no row and might belong to the waiting create. Adopting it now
    // could leave two rows for one note, so the event is dropped before a detail is requested.
    QVERIFY(!awaitTask(_repository->noteById(announced.uid)));
    QCOMPARE(_api->detailsStarted, 0);
    const Json payload{{"uid", announced.uid.toStdString()}, {"title", "Carried"}};
    awaitTask(_repository->adoptServerEvent(announced.uid, payload));
    // A payload makes no difference: an event that carries the note is held back by the waiting
    // create as well.
    QVERIFY(!awaitTask(_repository->noteById(announced.uid)));

    // A deleted local note does not count as a create in flight.
    awaitTask(_repository->deleteNote(waiting.id));
    awaitTask(_repository->adoptServerEvent(announced.uid, std::nullopt));
    // The same event that was ignored above now fetches the note and stores it under the server
    // uid.
    const Note fetched = row(announced.uid);
    QCOMPARE(fetched.remoteUid, std::optional(announced.uid));
    QCOMPARE(fetched.content, QStringLiteral("<p>a</p>"));
    QCOMPARE(fetched.syncState, NoteSyncState::synced);

    // A failed fetch is ignored.
    awaitTask(_repository->adoptServerEvent(QStringLiteral("unknown-uid"), std::nullopt));
    // The failed request does not reach the caller as an exception, and no half-filled row is left
    // behind.
    QVERIFY(!awaitTask(_repository->noteById(QStringLiteral("unknown-uid"))));
}

void NotesMergeTest::eventSalvagesAudioOfADuplicateRow_data()
{
    QTest::addColumn<bool>("carried");
    QTest::newRow("bare notification") << false;
    QTest::newRow("event carrying the note") << true;
}

// Two rows share one uid and only the second has a recording. Whichever way the event comes, one
// row must remain and the recording must still get uploaded.
void NotesMergeTest::eventSalvagesAudioOfADuplicateRow()
{
    QFETCH(bool, carried);
    const VoiceNote onServer = serverNote(QStringLiteral("Voice"), QStringLiteral("<p>v</p>"));
    insertRow(QStringLiteral("first"), {.remoteUid = std::optional(onServer.uid)});
    insertRow(QStringLiteral("second"), {.remoteUid = std::optional(onServer.uid),
                                         .localAudioPath = std::optional<QString>("/tmp/r.m4a"),
                                         .syncState = NoteSyncState::pendingPush});
    const LogCapture log;
    if (carried) {
        const Json payload{{"uid", onServer.uid.toStdString()}, {"title", "Voice"}};
        awaitTask(_repository->adoptServerEvent(onServer.uid, payload));
    } else {
        awaitTask(_repository->adoptServerEvent(onServer.uid, std::nullopt));
    }
    const std::vector<Note> all = rows();
    QCOMPARE(all.size(), std::size_t(1));
    // The first row survives here although the second has the audio. A pull would choose by score
    // and keep the second, while an event keeps the first and moves the audio path over.
    QCOMPARE(all[0].id, QStringLiteral("first"));
    QCOMPARE(all[0].localAudioPath, std::optional<QString>("/tmp/r.m4a"));
    QCOMPARE(all[0].syncState, NoteSyncState::synced);
    const std::vector<SyncJob> queued = jobs();
    // The surviving row is marked as synced, so nothing but this job would still send the
    // recording. It has to name the survivor, because the other row no longer exists.
    QCOMPARE(queued.size(), std::size_t(1));
    QCOMPARE(queued[0].type, JobType::uploadAudio);
    QCOMPARE(queued[0].payloadJson, QStringLiteral(R"({"noteId":"first"})"));
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] salvaged pending audio onto surviving "
                                        "row first (re-enqueued upload): /tmp/r.m4a")));

    // The upload job then sends the recording for the surviving row.
    QCOMPARE(drain(), 0);
    // The path is only a name in this test with no recording behind it, so the job logs that and
    // ends without a failure. The path in the message shows that the job read it from the
    // surviving row.
    QVERIFY(log.contains(QStringLiteral("[NotesRepository] audio file gone for first (/tmp/r.m4a); "
                                        "skipping upload.")));
}

void NotesMergeTest::carriedEventKeepsAPendingEdit()
{
    // The local edit is dated a day ahead and the payload below comes from 2020, so the server's
    // copy is clearly the older one.
    insertRow(QStringLiteral("n"), {.remoteUid = std::optional<QString>("u"),
                                    .title = std::optional<QString>("Local edit"),
                                    .updatedAt = QDateTime::currentDateTime().addDays(1),
                                    .syncState = NoteSyncState::pendingPush});
    const Json payload{{"uid", "u"},
                       {"title", "Carried"},
                       {"recording_status", "ready"},
                       {"transcript_cues", Json::array({Json{{"s", 0}, {"e", 5}, {"t", "a"}}})},
                       {"updated_at", "2020-01-01T00:00:00Z"}};
    awaitTask(_repository->adoptServerEvent(QStringLiteral("u"), payload));
    // The processing's results arrive; the title the user typed stays for its push.
    const Note adopted = row(QStringLiteral("n"));
    QCOMPARE(adopted.title, std::optional<QString>("Local edit"));
    // An older server copy writes nothing to a pending row in a pull, but an event that carries
    // the note still delivers the status and the cues.
    QCOMPARE(adopted.status, QStringLiteral("ready"));
    QCOMPARE(adopted.transcriptCuesJson, QStringLiteral(R"([{"s":0,"e":5,"t":"a"}])"));
    QCOMPARE(adopted.syncState, NoteSyncState::pendingPush);

    // The flag is sent as text where a boolean is expected. Unlike a failed fetch, this error
    // reaches the caller, and it is raised before a row is written.
    const Json malformed{{"uid", "x"}, {"has_audio", "yes"}};
    QVERIFY_THROWS_EXCEPTION(MalformedNoteJson,
                             awaitTask(_repository->adoptServerEvent("x", malformed)));
    QVERIFY(!awaitTask(_repository->noteById(QStringLiteral("x"))));
}

void NotesMergeTest::pullNotebooksAdoptsAndRenamesButNeverDeletes()
{
    // This second client changes notebooks directly on the server, without the repository knowing.
    HttpNotesApi api(*_client);
    const NotebookDto kept = awaitTask(api.createNotebook(QStringLiteral("#112233"), "Kept"));
    awaitTask(_repository->pullNotebooks());
    // The rename happens after the first pull, so the second pull has to update a row that already
    // exists.
    awaitTask(api.updateNotebook(kept.uid, QStringLiteral("Renamed")));
    const Notebook localOnly = awaitTask(_repository->createNotebook(QStringLiteral("Alpha")));
    insertRow(QStringLiteral("unrelated"), {});
    // For a note, a synced row whose uid the server no longer lists would be an orphan to delete.
    // Notebooks have no such reconcile, so this one has to stay.
    awaitTask(_db->insert(NotebooksCompanion::insert(
        QStringLiteral("stale"), QStringLiteral("Stale"), NotebookSyncState::synced,
        {.remoteUid = std::optional<QString>("no-longer-on-server")})));
    awaitTask(_repository->pullNotebooks());

    const Notebook adopted = *awaitTask(_repository->notebookById(kept.uid));
    QCOMPARE(adopted.remoteUid, std::optional(kept.uid));
    QCOMPARE(adopted.name, QStringLiteral("Renamed"));
    // The rename sent no colour, and the one given at creation is still there after the second
    // pull.
    QCOMPARE(adopted.color, std::optional<QString>("#112233"));
    QCOMPARE(adopted.syncState, NotebookSyncState::synced);
    QVERIFY(awaitTask(_repository->notebookById(localOnly.id)));
    QVERIFY(awaitTask(_repository->notebookById(QStringLiteral("stale"))));

    const auto notebooks = _repository->watchNotebooks();
    std::vector<Notebook> names;
    QObject context;
    notebooks->subscribe(&context, [&](const std::vector<Notebook>& value) { names = value; });
    // The watched list arrives through the event loop, so the test waits until all three notebooks
    // are in it.
    QVERIFY(spinUntil([&] { return names.size() == 3; }));
    // The list is sorted by name: "Renamed" was stored before "Alpha" but comes after it.
    QCOMPARE(names[0].name, QStringLiteral("Alpha"));
    QCOMPARE(names[1].name, QStringLiteral("Renamed"));
    QCOMPARE(names[2].name, QStringLiteral("Stale"));
}

QTEST_GUILESS_MAIN(NotesMergeTest)
#include "test_notes_merge.moc"
