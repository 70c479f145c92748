// One realtime event from its data to its repository call, without a network:
// how the data decodes (type from the JSON or the event name, uid required,
// payload only as an object, what is dropped, logged or fails the stream, JSON
// nested too deep, warnings that quote at most an excerpt) and
// where each type is routed, including unknown types and failing repositories.

#include "api/bounded_json.h"
#include "await_task.h"
#include "log_capture.h"
#include "sync/realtime_event.h"
#include "sync/realtime_event_router.h"
#include "test_realtime_recording_target.h"

#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::LogCapture;
using ketravo::test::RecordingEventTarget;

// Feeds literal data straight into decodeRealtimeEvent and routeRealtimeEvent. The decoding cases
// pass through outcomeOf, which flattens the returned variant or the thrown exception into one
// string, so a table row can state a whole outcome as text. The routing cases run the coroutine
// through awaitTask against two recording targets, then compare the recorded calls and the
// captured log. Targets and log are built inside each test function, so no row sees what another
// left behind. The metatype declared here lets optional event names travel through the data
// tables.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// "route <type> <uid> <payload or ->", "drop", "drop: <warning>" or "fail".
QString outcomeOf(const QString& data, const std::optional<QString>& name)
{
    // Declared outside the try block so that the catch covers the decoding alone and not the
    // variant access further down.
    DecodedRealtimeEvent decoded;
    try {
        decoded = decodeRealtimeEvent(ServerSentEvent{data, name});
    } catch (const MalformedRealtimeEvent&) {
        // Another exception type is not caught here, so a row that expects "fail" is met only by
        // MalformedRealtimeEvent or a type derived from it.
        return QStringLiteral("fail");
    }
    if (const auto* dropped = std::get_if<DroppedRealtimeEvent>(&decoded)) {
        // Whether the optional is set decides, not its text: a silent drop and a logged one stay
        // distinguishable even if the warning were empty.
        return dropped->warning ? QStringLiteral("drop: ") + *dropped->warning
                                : QStringLiteral("drop");
    }
    const auto& event = std::get<RealtimeEvent>(decoded);
    // The multi-argument arg() fills all three places in one pass, so a "%1" inside the data is
    // not expanded again. An empty type leaves two spaces after "route".
    return QStringLiteral("route %1 %2 %3")
        .arg(event.type, event.uid,
             event.payload ? QString::fromStdString(event.payload->dump()) : QStringLiteral("-"));
}

} // namespace

class RealtimeEventsTest : public QObject
{
    Q_OBJECT

private slots:
    void dataDecodes_data();
    void dataDecodes();
    void badJsonIsLoggedWithItsData_data();
    void badJsonIsLoggedWithItsData();
    void jsonNestedTooDeepIsBadJson_data();
    void jsonNestedTooDeepIsBadJson();
    void warningsQuoteAnExcerpt_data();
    void warningsQuoteAnExcerpt();
    void eventsReachTheirRepository_data();
    void eventsReachTheirRepository();
    void failingRepositoryIsLoggedForItsEvent();
};

void RealtimeEventsTest::dataDecodes_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<std::optional<QString>>("name");
    QTest::addColumn<QString>("outcome");

    const std::optional<QString> none;
    // "extra" must not show up in the result. The payload comes back with title before id, so the
    // row also holds Json to keeping members in source order.
    QTest::newRow("type, uid and payload")
        << R"({"type":"note.created","uid":"n1","payload":{"title":"A","id":2},"extra":1})" << none
        << R"(route note.created n1 {"title":"A","id":2})";
    QTest::newRow("type falls back to the event name")
        << R"({"uid":"t1"})" << std::optional<QString>("task.deleted") << "route task.deleted t1 -";
    QTest::newRow("JSON type wins over the event name")
        << R"({"type":"note.updated","uid":"n1"})" << std::optional<QString>("task.deleted")
        << "route note.updated n1 -";
    QTest::newRow("null type counts as absent")
        << R"({"type":null,"uid":"n1"})" << std::optional<QString>("note.deleted")
        << "route note.deleted n1 -";
    // An event without any type is still routed, with an empty type; rejecting it is left to the
    // router.
    QTest::newRow("neither type nor name") << R"({"uid":"n1"})" << none << "route  n1 -";
    QTest::newRow("payload that is not an object is left out")
        << R"({"type":"note.updated","uid":"n1","payload":[1]})" << none
        << "route note.updated n1 -";
    // Valid JSON that is not an object is dropped without a warning, unlike an object that lacks
    // its uid.
    QTest::newRow("JSON list dropped silently") << "[1,2]" << none << "drop";
    QTest::newRow("JSON text dropped silently") << R"("note.created")" << none << "drop";
    QTest::newRow("JSON null dropped silently") << "null" << none << "drop";
    QTest::newRow("missing uid")
        << R"({"type":"note.created"})" << none
        << R"(drop: [RealtimeSync] event missing uid: {"type":"note.created"})";
    // An empty uid is treated like a missing one, while a uid of the wrong type, as in the rows
    // below, throws.
    QTest::newRow("empty uid")
        << R"({"type":"note.created","uid":""})" << none
        << R"(drop: [RealtimeSync] event missing uid: {"type":"note.created","uid":""})";
    QTest::newRow("uid that is a number") << R"({"type":"note.created","uid":5})" << none << "fail";
    // The type is missing here too, but that alone would be accepted; the object in place of the
    // uid causes the failure.
    QTest::newRow("uid that is an object") << R"({"uid":{"id":"n1"}})" << none << "fail";
    QTest::newRow("type that is a number") << R"({"type":1,"uid":"n1"})" << none << "fail";
}

void RealtimeEventsTest::dataDecodes()
{
    QFETCH(QString, data);
    QFETCH(std::optional<QString>, name);
    QFETCH(QString, outcome);
    QCOMPARE(outcomeOf(data, name), outcome);
}

void RealtimeEventsTest::badJsonIsLoggedWithItsData_data()
{
    QTest::addColumn<QString>("data");
    QTest::newRow("syntax error") << R"({"uid": n1})";
    // 1e999 is well-formed but beyond the range of a double, so the JSON library reports another
    // exception class than for a syntax error.
    QTest::newRow("number out of range") << R"({"uid":"n1","size":1e999})";
}

void RealtimeEventsTest::badJsonIsLoggedWithItsData()
{
    QFETCH(QString, data);
    const QString outcome = outcomeOf(data, std::nullopt);
    // The prefix stops right after "[json.exception." because the class name and number that
    // follow differ between the rows.
    QVERIFY2(
        outcome.startsWith(QStringLiteral("drop: [RealtimeSync] bad event JSON: [json.exception.")),
        qPrintable(outcome));
    // Data this short must be quoted whole; warningsQuoteAnExcerpt covers data that is cut.
    QVERIFY2(outcome.endsWith(QStringLiteral(" — ") + data), qPrintable(outcome));
}

void RealtimeEventsTest::jsonNestedTooDeepIsBadJson_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("outcome");

    // nested(2) gives "[[]]": as many closing brackets as opening ones, so the text is valid JSON
    // and only its depth can be objected to.
    const auto nested = [](int levels) { return QString(levels, u'[') + QString(levels, u']'); };
    const QString tooDeep = QStringLiteral("drop: [RealtimeSync] bad event JSON: JSON nested "
                                           "deeper than 512 levels — ");
    QTest::newRow("payload 100 000 levels deep")
        << R"({"type":"note.updated","uid":"n1","payload":{"a":)" + nested(100000) + "}}"
        << tooDeep;
    // The missing uid would earn a warning of its own, so this row also fixes the order: depth is
    // judged first.
    QTest::newRow("event without uid, 100 000 levels deep")
        << R"({"type":"note.updated","x":)" + nested(100000) + "}" << tooDeep;
    // The event object and the payload object are two levels themselves. With the limit of 512,
    // 511 arrays make 513 levels, one too many.
    QTest::newRow("one level too deep")
        << R"({"uid":"n1","payload":{"a":)" + nested(maxJsonDepth - 1) + "}}" << tooDeep;
    // 510 arrays plus the two objects make exactly 512 levels, which is accepted. The expected
    // text ends after the uid because the test compares only the start.
    QTest::newRow("at the limit") << R"({"uid":"n1","payload":{"a":)" + nested(maxJsonDepth - 2) +
                                         "}}"
                                  << QStringLiteral("route  n1 ");
}

void RealtimeEventsTest::jsonNestedTooDeepIsBadJson()
{
    QFETCH(QString, data);
    QFETCH(QString, outcome);
    const QString decoded = outcomeOf(data, std::nullopt);
    QVERIFY2(decoded.startsWith(outcome), qPrintable(decoded.left(200)));
}

void RealtimeEventsTest::warningsQuoteAnExcerpt_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("warning");

    const QString big = QString(100000, u'x');
    // The unquoted n1 breaks the JSON near its beginning, so the long text comes after the error.
    QTest::newRow("bad JSON") << R"({"uid": n1, ")" + big + R"("})"
                              << QStringLiteral("drop: [RealtimeSync] bad event JSON: ");
    // Valid JSON this time, with the long text as its type, so the quoting of the missing-uid
    // warning is tested separately.
    QTest::newRow("missing uid") << R"({"type":")" + big + R"("})"
                                 << QStringLiteral("drop: [RealtimeSync] event missing uid: ");
}

void RealtimeEventsTest::warningsQuoteAnExcerpt()
{
    QFETCH(QString, data);
    QFETCH(QString, warning);
    const QString decoded = outcomeOf(data, std::nullopt);
    QVERIFY2(decoded.startsWith(warning), qPrintable(decoded.left(200)));
    // The bound leaves room for the prefix, the parser's message and the excerpt, yet is far below
    // the 100 000 characters of data.
    QVERIFY(decoded.size() < 5000);
    QVERIFY2(decoded.endsWith(QStringLiteral("characters in all)")), qPrintable(decoded.right(80)));
}

void RealtimeEventsTest::eventsReachTheirRepository_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("noteCall");
    QTest::addColumn<QString>("taskCall");

    // Each row sends the same uid and payload, deletions included, so "remove x1" also shows that
    // a payload does not turn a deletion into an adoption.
    const QString adopt = QStringLiteral(R"(adopt x1 {"v":1})");
    const QString remove = QStringLiteral("remove x1");
    QTest::newRow("note.created") << "note.created" << adopt << QString();
    QTest::newRow("note.updated") << "note.updated" << adopt << QString();
    QTest::newRow("note.processed") << "note.processed" << adopt << QString();
    QTest::newRow("note.deleted") << "note.deleted" << remove << QString();
    QTest::newRow("task.created") << "task.created" << QString() << adopt;
    QTest::newRow("task.updated") << "task.updated" << QString() << adopt;
    QTest::newRow("task.completed") << "task.completed" << QString() << adopt;
    QTest::newRow("task.reopened") << "task.reopened" << QString() << adopt;
    QTest::newRow("task.deleted") << "task.deleted" << QString() << remove;
    QTest::newRow("unknown") << "notebook.created" << QString() << QString();
    // An empty type, which the decoder lets through, must end up as an unknown type.
    QTest::newRow("empty") << "" << QString() << QString();
}

void RealtimeEventsTest::eventsReachTheirRepository()
{
    QFETCH(QString, type);
    QFETCH(QString, noteCall);
    QFETCH(QString, taskCall);
    RecordingEventTarget notes;
    RecordingEventTarget tasks;
    LogCapture log;

    awaitTask(routeRealtimeEvent(notes, tasks, RealtimeEvent{type, "x1", Json{{"v", 1}}}));

    // Comparing whole lists also catches a second call or one that went to the wrong repository.
    QCOMPARE(notes.calls, noteCall.isEmpty() ? QStringList() : QStringList{noteCall});
    QCOMPARE(tasks.calls, taskCall.isEmpty() ? QStringList() : QStringList{taskCall});
    QVERIFY(
        log.contains(QStringLiteral("[RealtimeSync] event ") + type + QStringLiteral(" uid=x1")));
    const bool unknown = noteCall.isEmpty() && taskCall.isEmpty();
    // Checked in both directions: a row that names no call must log the type as unknown, and a row
    // that names one must not.
    QCOMPARE(log.contains(QStringLiteral("[RealtimeSync] unknown event type: ") + type), unknown);
}

void RealtimeEventsTest::failingRepositoryIsLoggedForItsEvent()
{
    RecordingEventTarget notes;
    RecordingEventTarget tasks;
    // The recording target notes a call before it throws, so the failed removal still appears in
    // tasks.calls below.
    tasks.failure = "disk full";
    LogCapture log;

    awaitTask(routeRealtimeEvent(notes, tasks, RealtimeEvent{"task.deleted", "t9", std::nullopt}));

    QCOMPARE(tasks.calls, QStringList{"remove t9"});
    QVERIFY(log.contains("[RealtimeSync] dispatch failed for task.deleted / t9: disk full"));
}

QTEST_GUILESS_MAIN(RealtimeEventsTest)
#include "test_realtime_events.moc"
