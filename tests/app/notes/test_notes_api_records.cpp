// The records of the notes endpoints read from and written to JSON: the
// fallbacks of a server note, strict types (a wrong JSON type fails the parse
// instead of turning into a default), the list page, notebooks and the
// creation and update bodies.

#include "notes/note_record_error.h"
#include "notes/note_status.h"
#include "notes/notes_records.h"
#include "notes/voice_note.h"

#include <QTest>
#include <QTimeZone>
#include <algorithm>

using namespace ketravo;
using Json = nlohmann::ordered_json;

// QTest keeps table cells as QVariant values, so these two types need metatype declarations before
// statusFromWire_data and page_data can use them as columns. The macro specialises a Qt template,
// which is why it stands at global scope with the type name fully qualified.
Q_DECLARE_METATYPE(ketravo::NoteStatus)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// JSON written with single quotes, which keeps the tables readable.
std::string doubleQuoted(const char* text)
{
    // Each single quote is replaced, including one inside a value, so a JSON text in the tables
    // can't contain an apostrophe.
    std::string json(text);
    std::replace(json.begin(), json.end(), '\'', '"');
    return json;
}

// Malformed text throws here, before a record reader is reached. The ordered JSON type keeps keys
// in the order they were read or inserted, which the body tests rely on when they compare dumped
// text.
Json parsed(const QByteArray& text)
{
    return Json::parse(doubleQuoted(text.constData()));
}

} // namespace

// Each private slot is one test. QTest runs the slot with the _data suffix first to fill a table,
// then calls the slot of the same name once per row; slots without a table run once.
class TestNotesApiRecords : public QObject
{
    Q_OBJECT

private slots:
    void noteFallbacks_data()
    {
        // Columns are found again by these names and must have the type given here. A plain
        // literal streamed into a row becomes a QString, so the JSON cells are wrapped in
        // QByteArray explicitly.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("excerpt");
        QTest::addColumn<bool>("retention");

        // A note without a uid gets the text "null", not an empty string; a notebook without one
        // stays empty, as the notebooks table shows.
        QTest::newRow("empty object") << QByteArray("{}") << "null"
                                      << "draft"
                                      << "" << true;
        QTest::newRow("recording_status wins over status")
            << QByteArray("{'uid':'a','recording_status':'ready','status':'error'}") << "a"
            << "ready"
            << "" << true;
        // A null recording_status counts as absent, so the reader falls through to status instead
        // of failing on the type.
        QTest::newRow("status when recording_status is null")
            << QByteArray("{'uid':'a','recording_status':null,'status':'transcribing'}") << "a"
            << "transcribing"
            << "" << true;
        QTest::newRow("excerpt wins over notes")
            << QByteArray("{'uid':'a','excerpt':'short','notes':'long'}") << "a"
            << "draft"
            << "short" << true;
        QTest::newRow("notes when excerpt is absent")
            << QByteArray("{'uid':'a','notes':'long'}") << "a"
            << "draft"
            << "long" << true;
        // The uid is an exception to the strict types: the number 42 is accepted and becomes the
        // text "42".
        QTest::newRow("numeric uid and retention off")
            << QByteArray("{'uid':42,'audio_retention_enabled':false}") << "42"
            << "draft"
            << "" << false;
    }

    void noteFallbacks()
    {
        QFETCH(QByteArray, json);
        const VoiceNote note = VoiceNote::fromJson(parsed(json));
        QTEST(note.uid, "uid");
        QTEST(note.status, "status");
        QTEST(note.excerpt, "excerpt");
        QTEST(note.audioRetentionEnabled, "retention");
        // No row sets these fields, so their defaults can be checked for the whole table.
        QVERIFY(note.content.isEmpty());
        QVERIFY(!note.hasAudio && !note.hasAudioFile && !note.transcriptCuesPlayable);
    }

    void wrongTypesFailTheParse_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("bool as text") << QByteArray("{'has_audio':'yes'}");
        // The number 1 is not taken for true; only a JSON boolean will do.
        QTest::newRow("bool as number") << QByteArray("{'audio_retention_enabled':1}");
        QTest::newRow("number as text") << QByteArray("{'audio_duration_seconds':'12.5'}");
        QTest::newRow("text as number") << QByteArray("{'title':5}");
        QTest::newRow("text as object") << QByteArray("{'audio_url':{}}");
        // The elements of a cue list are strict: one bad entry fails the whole note instead of
        // being skipped.
        QTest::newRow("cue that is not an object") << QByteArray("{'transcript_cues':[1]}");
        QTest::newRow("cue without s") << QByteArray("{'transcript_cues':[{'e':1,'t':'x'}]}");
        QTest::newRow("cue with text offset")
            << QByteArray("{'transcript_cues':[{'s':'0','e':1,'t':'x'}]}");
        // This is valid JSON, so parsing succeeds and it is fromJson that rejects the array.
        QTest::newRow("not an object") << QByteArray("[]");
    }

    void wrongTypesFailTheParse()
    {
        QFETCH(QByteArray, json);
        // The exceptions of the JSON library derive from std::exception directly, not from
        // std::runtime_error, so a row with a typing slip in its JSON fails here instead of
        // passing as a rejected type.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, VoiceNote::fromJson(parsed(json)));
    }

    void stringLists_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QStringList>("expected");
        // List elements are lenient where single text fields are not: numbers and booleans are
        // turned into their text, so 2 gives "2", while a numeric title fails the parse.
        QTest::newRow("text and number")
            << QByteArray("{'action_items':['a',2]}") << QStringList{"a", "2"};
        QTest::newRow("fraction and bool")
            << QByteArray("{'action_items':[1.5,true]}") << QStringList{"1.5", "true"};
        // A lone text is neither wrapped into a list of one nor rejected; it gives an empty list.
        QTest::newRow("single text") << QByteArray("{'action_items':'a'}") << QStringList{};
        QTest::newRow("absent") << QByteArray("{}") << QStringList{};
    }

    void stringLists()
    {
        QFETCH(QByteArray, json);
        QTEST(VoiceNote::fromJson(parsed(json)).actionItems, "expected");
    }

    void cues()
    {
        // Offsets may arrive as fractions and are cut, not rounded: 1500.7 becomes 1500. The
        // second cue has no spk, which must stay unset rather than become an empty text.
        const VoiceNote note =
            VoiceNote::fromJson(parsed("{'transcript_cues':[{'s':1500.7,'e':2000,'t':'Hi','spk':'A'"
                                       "},{'s':2000,'e':2500,'t':'there'}]}"));
        // QCOMPARE leaves the slot when it fails, so the indexing below is reached only with two
        // cues present.
        QCOMPARE(note.transcriptCues.size(), 2);
        QCOMPARE(note.transcriptCues[0].s, 1500);
        QCOMPARE(note.transcriptCues[0].spk, std::optional<QString>(QStringLiteral("A")));
        QCOMPARE(note.transcriptCues[1].spk, std::nullopt);

        // An object in place of the list gives no cues and no exception, even though its content
        // would make a valid cue.
        const VoiceNote objectCues =
            VoiceNote::fromJson(parsed("{'transcript_cues':{'s':0,'e':1,'t':'x'}}"));
        QVERIFY(objectCues.transcriptCues.isEmpty());
    }

    void dates()
    {
        // Unreadable creation and update times fall back to the current time, which can't be known
        // exactly. The clock is therefore read before and after the parse, and the result must lie
        // between the two.
        const QDateTime before = QDateTime::currentDateTime();
        const VoiceNote note =
            VoiceNote::fromJson(parsed("{'created_at':'yesterday','updated_at':17,"
                                       "'recorded_at':'2026-03-01T08:30:00.250Z',"
                                       "'audio_deleted_at':'2026-03-01T09:30:00+01:00'}"));
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(note.createdAt >= before && note.createdAt <= after);
        QVERIFY(note.updatedAt >= before && note.updatedAt <= after);
        // Milliseconds survive the parse, and an offset is applied: 09:30 at +01:00 is the instant
        // 08:30 UTC.
        QCOMPARE(note.recordedAt->toUTC(),
                 QDateTime(QDate(2026, 3, 1), QTime(8, 30, 0, 250), QTimeZone::utc()));
        QCOMPARE(note.audioDeletedAt->toUTC(),
                 QDateTime(QDate(2026, 3, 1), QTime(8, 30), QTimeZone::utc()));

        // Unlike created_at, an unreadable recorded_at has no substitute and stays unset.
        const VoiceNote fine = VoiceNote::fromJson(parsed("{'recorded_at':'not a date'}"));
        QCOMPARE(fine.recordedAt, std::nullopt);
    }

    void statusFromWire_data()
    {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<NoteStatus>("expected");
        QTest::newRow("pending transcription")
            << "pending_transcription" << NoteStatus::pendingTranscription;
        QTest::newRow("transcribing") << "transcribing" << NoteStatus::transcribing;
        QTest::newRow("pending summary") << "pending_summary" << NoteStatus::pendingSummary;
        QTest::newRow("summarizing") << "summarizing" << NoteStatus::summarizing;
        QTest::newRow("ready") << "ready" << NoteStatus::ready;
        QTest::newRow("error") << "error" << NoteStatus::error;
        QTest::newRow("draft") << "draft" << NoteStatus::draft;
        // Matching is case-sensitive, so "Ready" is treated like any unknown word and becomes
        // draft.
        QTest::newRow("other case") << "Ready" << NoteStatus::draft;
        QTest::newRow("unknown") << "archived" << NoteStatus::draft;
    }

    void statusFromWire()
    {
        QFETCH(QString, wire);
        QTEST(noteStatusFromWire(wire), "expected");
    }

    void page_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("notes");
        QTest::addColumn<std::optional<qint64>>("total");
        QTest::newRow("items absent") << QByteArray("{}") << 0 << std::optional<qint64>();
        // Entries that are not objects are dropped, so one note remains of two entries. The total
        // is still the 2 from the JSON, not a count of the notes kept.
        QTest::newRow("a number and an object")
            << QByteArray("{'items':[3,{'uid':'a'}],'total':2}") << 1 << std::optional<qint64>(2);
    }

    void page()
    {
        QFETCH(QByteArray, json);
        const VoiceNotePage page = VoiceNotePage::fromJson(parsed(json));
        // The cast matches the int column, since QTEST needs the same type on both sides.
        QTEST(int(page.items.size()), "notes");
        QTEST(page.total, "total");
    }

    void pageWithWrongTypesFails()
    {
        QVERIFY_THROWS_EXCEPTION(MalformedNoteJson,
                                 VoiceNotePage::fromJson(parsed("{'total':'2'}")));
        // An object under items is an error here, whereas an object under transcript_cues merely
        // gives an empty list.
        QVERIFY_THROWS_EXCEPTION(MalformedNoteJson,
                                 VoiceNotePage::fromJson(parsed("{'items':{'uid':'a'}}")));
    }

    void notebooks_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("color");
        // Without a uid the id is used, and the number 7 becomes the text "7".
        QTest::newRow("numeric id, no colour") << QByteArray("{'id':7,'name':'Work'}") << "7"
                                               << "Work"
                                               << "";
        QTest::newRow("uid wins over id")
            << QByteArray("{'uid':'nb-1','id':7,'name':'Home','color':'#"
                          "fff','is_default':true,'note_count':3}")
            << "nb-1"
            << "Home"
            << "#fff";
        QTest::newRow("nothing") << QByteArray("{}") << ""
                                 << ""
                                 << "";
    }

    void notebooks()
    {
        QFETCH(QByteArray, json);
        const NotebookDto notebook = NotebookDto::fromJson(parsed(json));
        QTEST(notebook.uid, "uid");
        QTEST(notebook.name, "name");
        QTEST(notebook.color, "color");
    }

    void notebookWithWrongTypesFails_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("is_default as text") << QByteArray("{'uid':'a','is_default':'yes'}");
        QTest::newRow("note_count as text") << QByteArray("{'uid':'a','note_count':'3'}");
    }

    void notebookWithWrongTypesFails()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(MalformedNoteJson, NotebookDto::fromJson(parsed(json)));
    }

    void transcribeResponse()
    {
        // An empty object is enough for a response: the provider falls back to "cloud" and the
        // language stays unset.
        const TranscribeResponse empty = TranscribeResponse::fromJson(Json::object());
        QCOMPARE(empty.transcript, QString());
        QCOMPARE(empty.provider, QStringLiteral("cloud"));
        QCOMPARE(empty.language, std::nullopt);
        QVERIFY_THROWS_EXCEPTION(MalformedNoteJson,
                                 TranscribeResponse::fromJson(parsed("{'transcript':3}")));
    }

    void createBody_data()
    {
        QTest::addColumn<QDateTime>("recordedAt");
        QTest::addColumn<QString>("expected");
        // The zone offset is in seconds east of UTC, so 09:30 at +3600 is written as 08:30 with a
        // Z.
        QTest::newRow("ahead of UTC")
            << QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0, 250), QTimeZone(3600))
            << "2026-03-01T08:30:00.250Z";
        // 22:00 plus five hours is 03:00 on the next day, and 28 February 2026 is followed by 1
        // March. The milliseconds are written even when they are zero.
        QTest::newRow("behind UTC, across midnight")
            << QDateTime(QDate(2026, 2, 28), QTime(22, 0), QTimeZone(-5 * 3600))
            << "2026-03-01T03:00:00.000Z";
    }

    void createBody()
    {
        QFETCH(QDateTime, recordedAt);
        QFETCH(QString, expected);
        VoiceNoteCreate create;
        create.noteType = QStringLiteral("voice");
        create.recordedAt = recordedAt;
        create.audioDurationSeconds = 12.5;
        const Json json = create.toJson();
        // The whole body is compared, so this also proves that fields left unset, such as the
        // title, are omitted rather than sent as null.
        QCOMPARE(json.dump(), doubleQuoted("{'note_type':'voice','recorded_at':'") +
                                  expected.toStdString() +
                                  doubleQuoted("','audio_duration_seconds':12.5}"));
    }

    // The fields are assigned in another order than the expected text, so the key order must come
    // from toJson and not from the caller.
    void createBodyKeepsTheKeyOrder()
    {
        VoiceNoteCreate create;
        create.noteType = QStringLiteral("text");
        create.language = QStringLiteral("en");
        create.notebookUid = QStringLiteral("nb");
        create.title = QStringLiteral("T");
        QCOMPARE(
            create.toJson().dump(),
            doubleQuoted("{'note_type':'text','title':'T','notebook_uid':'nb','language':'en'}"));
    }

    void updateBody()
    {
        // A cue without a speaker is written without the spk key.
        VoiceNoteUpdate cuesOnly;
        cuesOnly.transcriptCues =
            QList<TranscriptCue>{{0, 900, QStringLiteral("Hi"), std::nullopt}};
        QCOMPARE(cuesOnly.toJson().dump(),
                 doubleQuoted("{'transcript_cues':[{'s':0,'e':900,'t':'Hi'}]}"));

        // The fields are set in reverse of the expected order. The empty lists matter too: a list
        // that is set but empty is written as [], while an unset one leaves its key out.
        VoiceNoteUpdate everything;
        everything.transcriptCues = QList<TranscriptCue>{};
        everything.notebookUid = QStringLiteral("nb");
        everything.language = QStringLiteral("de");
        everything.templateSlug = QStringLiteral("meeting");
        everything.keyTopics = QStringList{QStringLiteral("k")};
        everything.actionItems = QStringList{};
        everything.summary = QStringLiteral("s");
        everything.content = QStringLiteral("<p>c</p>");
        everything.title = QStringLiteral("t");
        QCOMPARE(everything.toJson().dump(),
                 doubleQuoted("{'title':'t','content':'<p>c</p>','summary':'s','action_items':[],"
                              "'key_topics':['k'],'template_slug':'meeting','language':'de',"
                              "'notebook_uid':'nb','transcript_cues':[]}"));

        // With nothing set the body is still an object; a default-constructed JSON value would
        // dump as null.
        QCOMPARE(VoiceNoteUpdate{}.toJson().dump(), "{}");
    }
};

// The tests need no window system, so the main function creates only a core application. The moc
// output is included below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestNotesApiRecords)
#include "test_notes_api_records.moc"
