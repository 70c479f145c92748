// Transcript cues (reading, grouping, offsets, render mode) and note titles.

#include "notes/note_titles.h"
#include "notes/transcript_cues.h"

#include <QTest>

using namespace ketravo;

namespace {

// Everything but the speaker derives from s, so equal arguments give equal cues: cue(5, "A")
// starts at 5, ends at 1005, has the text "t5" and the speaker "A". Without a speaker argument,
// spk stays nullopt rather than becoming an empty string.
TranscriptCue cue(qint64 s, const char* speaker = nullptr)
{
    TranscriptCue made{s, s + 1000, QStringLiteral("t%1").arg(s), std::nullopt};
    if (speaker) {
        made.spk = QString::fromUtf8(speaker);
    }
    return made;
}

} // namespace

// Qt Test runs each test slot once per row of the slot with the same name plus "_data". The rows
// reach the test through QFETCH, so column names and types must match the fetched variables
// exactly. A new case usually needs only a new row.
class TestTranscriptCues : public QObject
{
    Q_OBJECT

private slots:
    void cueFromJson_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("written");
        // The input keys are shuffled on purpose: writing must give s, e, t, spk whatever order
        // was read.
        QTest::newRow("all fields") << R"({"spk":"A","t":"hi","e":20,"s":10})"
                                    << R"({"s":10,"e":20,"t":"hi","spk":"A"})";
        // Truncation goes towards zero, so -2.7 becomes -2, where rounding down would give -3. The
        // row also shows that an end before the start and an empty text are accepted.
        QTest::newRow("fractions truncated") << R"({"s":1.9,"e":-2.7,"t":""})"
                                             << R"({"s":1,"e":-2,"t":""})";
        // A null speaker reads like a missing one, and writing then leaves the key out instead of
        // emitting null.
        QTest::newRow("null speaker is none") << R"({"s":0,"e":1,"t":"x","spk":null})"
                                              << R"({"s":0,"e":1,"t":"x"})";
        QTest::newRow("extra keys ignored") << R"({"s":0,"e":1,"t":"x","conf":0.9})"
                                            << R"({"s":0,"e":1,"t":"x"})";
    }

    void cueFromJson()
    {
        QFETCH(QString, json);
        QFETCH(QString, written);
        // ordered_json keeps keys in insertion order, which makes the comparison of the dumped
        // text below sensitive to key order.
        const TranscriptCue read =
            TranscriptCue::fromJson(nlohmann::ordered_json::parse(json.toStdString()));
        QCOMPARE(QString::fromStdString(read.toJson().dump()), written);
        QCOMPARE(TranscriptCue::fromJson(read.toJson()), read);
    }

    void malformedCue_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("message");
        // Each row breaks one thing only, so the expected message does not depend on the order in
        // which fromJson checks the fields.
        QTest::newRow("not an object") << "[1]"
                                       << "Transcript cue is not a JSON object.";
        QTest::newRow("no text") << R"({"s":0,"e":1})"
                                 << "Transcript cue without \"t\".";
        QTest::newRow("no start") << R"({"e":1,"t":"x"})"
                                  << "Transcript cue without \"s\".";
        QTest::newRow("start as text") << R"({"s":"0","e":1,"t":"x"})"
                                       << "Transcript cue \"s\" is not a number.";
        QTest::newRow("text as number") << R"({"s":0,"e":1,"t":5})"
                                        << "Transcript cue \"t\" is not text.";
        QTest::newRow("speaker as number") << R"({"s":0,"e":1,"t":"x","spk":2})"
                                           << "Transcript cue \"spk\" is not text.";
        QTest::newRow("end beyond range") << R"({"s":0,"e":1e300,"t":"x"})"
                                          << "Transcript cue \"e\" is out of range.";
        // This is 2^64 - 1, which the parser holds as an unsigned integer. A bare conversion to
        // qint64 would turn it into -1 instead of reporting it.
        QTest::newRow("end beyond integers") << R"({"s":0,"e":18446744073709551615,"t":"x"})"
                                             << "Transcript cue \"e\" is out of range.";
    }

    void malformedCue()
    {
        QFETCH(QString, json);
        QFETCH(QString, message);
        try {
            TranscriptCue::fromJson(nlohmann::ordered_json::parse(json.toStdString()));
            // Reached only if fromJson accepted the input. QFAIL records the failure and returns;
            // it does not land in the catch below.
            QFAIL("no error");
        } catch (const MalformedTranscriptCue& error) {
            QCOMPARE(QString::fromUtf8(error.what()), message);
        }
    }

    void cueEqualityAndHash()
    {
        const TranscriptCue a = cue(5, "A");
        TranscriptCue noSpeaker = a;
        noSpeaker.spk.reset();
        TranscriptCue emptySpeaker = a;
        // The optional now holds a null QString, which is still a set speaker, unlike the reset
        // one above.
        emptySpeaker.spk = QString();
        QCOMPARE(a, cue(5, "A"));
        QCOMPARE(qHash(a), qHash(cue(5, "A")));
        QVERIFY(noSpeaker != emptySpeaker);
        // Unequal values may share a hash in general; this pins that the hash takes in whether a
        // speaker is set.
        QVERIFY(qHash(noSpeaker) != qHash(emptySpeaker));
    }

    void decodeCues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty text") << "" << 0;
        QTest::newRow("valid cues") << R"([{"s":0,"e":1,"t":"a"},{"s":1,"e":2,"t":"b"}])" << 2;
        // One malformed object empties the whole result: the count is 0, not 1 for the good cue
        // before it. Elements that are not objects are merely skipped, as the next row shows.
        QTest::newRow("one cue without text") << R"([{"s":0,"e":1,"t":"a"},{"s":1,"e":2}])" << 0;
        QTest::newRow("non-objects skipped") << R"([1,"x",null,{"s":0,"e":1,"t":"a"}])" << 1;
        QTest::newRow("not JSON") << "[{" << 0;
        // A lone cue outside an array yields nothing, even though the object itself is valid.
        QTest::newRow("an object") << R"({"s":0,"e":1,"t":"a"})" << 0;
    }

    void decodeCues()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        QCOMPARE(int(decodeCuesJson(text).size()), count);
    }

    void groupsAdjacentSpeakers()
    {
        // Speaker A returns after B, so merging by name instead of by adjacency would give three
        // turns rather than four. The last two cues check that neighbours without a speaker also
        // share a turn.
        const std::vector<TranscriptCue> cues{cue(0, "A"), cue(1, "A"), cue(2, "B"),
                                              cue(3, "A"), cue(4),      cue(5)};
        const std::vector<SpeakerTurn> turns = groupBySpeaker(cues);
        const std::vector<SpeakerTurn> expected{{QStringLiteral("A"), {cue(0, "A"), cue(1, "A")}},
                                                {QStringLiteral("B"), {cue(2, "B")}},
                                                {QStringLiteral("A"), {cue(3, "A")}},
                                                {std::nullopt, {cue(4), cue(5)}}};
        QVERIFY(turns == expected);
        QVERIFY(groupBySpeaker({}).empty());
    }

    void cueOffset_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // The column holds qint64, so the literals need the explicit type. Here 5999 ms counts as
        // 5 whole seconds; the remaining 999 ms are dropped.
        QTest::newRow("seconds padded") << qint64(5999) << "0:05";
        QTest::newRow("minutes unpadded") << qint64(65000) << "1:05";
        // One millisecond short of an hour: rounding to the nearest second would show 1:00:00.
        QTest::newRow("last minute of the hour") << qint64(3599999) << "59:59";
        // 3725000 ms is 3600 + 120 + 5 seconds. Minutes get two digits once an hour stands before
        // them.
        QTest::newRow("hours") << qint64(3725000) << "1:02:05";
        QTest::newRow("many hours") << qint64(100 * 3600000LL) << "100:00:00";
        QTest::newRow("negative") << qint64(-10) << "0:00";
    }

    void cueOffset()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(formatCueOffset(ms), text);
    }

    void renderMode_data()
    {
        QTest::addColumn<bool>("retention");
        QTest::addColumn<bool>("hasCues");
        QTest::addColumn<bool>("playable");
        QTest::addColumn<TranscriptRenderMode>("mode");
        // Cues and playable audio are both present here, so only the missing retention can decide
        // the mode.
        QTest::newRow("no retention wins")
            << false << true << true << TranscriptRenderMode::flatNoPlaybackUi;
        // Missing cues outrank playable audio; playability matters only when there is retention
        // and at least one cue.
        QTest::newRow("no cues") << true << false << true << TranscriptRenderMode::flatNoCues;
        QTest::newRow("playable") << true << true << true << TranscriptRenderMode::playable;
        QTest::newRow("not playable")
            << true << true << false << TranscriptRenderMode::cuesWithoutAudio;
    }

    void renderMode()
    {
        QFETCH(bool, retention);
        QFETCH(bool, hasCues);
        QFETCH(bool, playable);
        QFETCH(TranscriptRenderMode, mode);
        const std::vector<TranscriptCue> cues =
            hasCues ? std::vector<TranscriptCue>{cue(0)} : std::vector<TranscriptCue>{};
        QCOMPARE(transcriptRenderMode(retention, cues, playable), mode);
    }

    void titles_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<bool>("placeholder");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << std::optional<QString>() << true << "New Note";
        QTest::newRow("blank") << std::optional<QString>(" \t") << true << "New Note";
        QTest::newRow("untitled with spaces")
            << std::optional<QString>("  Untitled ") << true << "New Note";
        // Placeholder names match regardless of case, and the row above shows that surrounding
        // spaces do not count either.
        QTest::newRow("untitled note any case")
            << std::optional<QString>("UNTITLED Note") << true << "New Note";
        QTest::newRow("real title trimmed")
            << std::optional<QString>("  Plans  ") << false << "Plans";
        // Only a title that is a placeholder as a whole is replaced; one that merely starts with
        // the word is kept.
        QTest::newRow("untitled as a word")
            << std::optional<QString>("Untitled draft") << false << "Untitled draft";
    }

    void titles()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(bool, placeholder);
        QFETCH(QString, shown);
        QCOMPARE(isPlaceholderNoteTitle(title), placeholder);
        QCOMPARE(displayNoteTitle(title), shown);
    }
};

// Registers the optional as a metatype so that it can serve as a test column. The macro has to
// stand outside any namespace and class.
Q_DECLARE_METATYPE(std::optional<QString>)

QTEST_GUILESS_MAIN(TestTranscriptCues)
#include "test_transcript_cues.moc"
