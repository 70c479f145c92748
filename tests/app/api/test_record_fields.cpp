// The readers of server record members that every subsystem's records use: a strict reader
// fails the record naming the member when the member has another JSON type, and takes a
// JSON null for an absent member; the lenient readers never fail.

#include "api/record_fields.h"
#include "api/record_parse_error.h"

#include <QTest>
#include <functional>

using namespace ketravo;

namespace {

using Reader = std::function<void(const Json&)>;

// Each strict reader applied to the member "m".
const QHash<QString, Reader>& strictReaders()
{
    // The hash is built once and returned by reference, so separate calls yield iterators into the
    // same container, which the loop in nullIsAbsent depends on. The keys are the names used in
    // the data rows.
    static const QHash<QString, Reader> readers{
        {QStringLiteral("optionalText"), [](const Json& r) { fields::optionalText(r, "m"); }},
        {QStringLiteral("text"), [](const Json& r) { fields::text(r, "m"); }},
        {QStringLiteral("flag"), [](const Json& r) { fields::flag(r, "m"); }},
        {QStringLiteral("optionalNumber"), [](const Json& r) { fields::optionalNumber(r, "m"); }},
        {QStringLiteral("integerOf"), [](const Json& r) { fields::integerOf(r, "m", 0); }},
        {QStringLiteral("arrayOf"), [](const Json& r) { fields::arrayOf(r, "m"); }},
        {QStringLiteral("requireNumber"), [](const Json& r) { fields::requireNumber(r, "m"); }},
        {QStringLiteral("requireText"), [](const Json& r) { fields::requireText(r, "m"); }},
        {QStringLiteral("scalarText"), [](const Json& r) { fields::scalarText(r, {"m"}); }},
        {QStringLiteral("secondsFrom"),
         [](const Json& r) { fields::secondsFrom(QDateTime::currentDateTime(), r, "m"); }},
    };
    return readers;
}

} // namespace

// The strict readers share one table of callables, used once with wrong values and once with null;
// the lenient readers and the date readers are called directly.
class RecordFieldsTest : public QObject
{
    Q_OBJECT

private slots:
    void strictReadersFailNamingTheMember_data();
    void strictReadersFailNamingTheMember();
    void nullIsAbsent();
    void lenientReadersNeverFail();
    void integersTruncate();
    void dates_data();
    void dates();
    void isoDateTimeKeepsTheZone();
};

void RecordFieldsTest::strictReadersFailNamingTheMember_data()
{
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QByteArray>("record");
    // The record is part of the row name, which keeps the two integerOf rows apart.
    const auto row = [](const char* reader, const char* record) {
        QTest::addRow("%s %s", reader, record) << QString::fromLatin1(reader) << QByteArray(record);
    };
    row("optionalText", R"({"m": 1})");
    row("text", R"({"m": ["a"]})");
    row("flag", R"({"m": "true"})");
    row("optionalNumber", R"({"m": "1"})");
    row("integerOf", R"({"m": "1"})");
    // The type is right but the value fits no integer type. Converting such a double is undefined
    // in C++, so the reader has to check the range first.
    row("integerOf", R"({"m": 1e300})");
    row("arrayOf", R"({"m": {}})");
    row("requireNumber", R"({"m": true})");
    row("requireText", R"({"m": 2})");
    // An object is no scalar and fails here, whereas the lenient textOf turns one into JSON text.
    row("scalarText", R"({"m": {}})");
    row("secondsFrom", R"({"m": -1e300})");
}

void RecordFieldsTest::strictReadersFailNamingTheMember()
{
    QFETCH(QString, reader);
    QFETCH(QByteArray, record);
    try {
        // A misspelt reader name yields an empty function, whose call throws
        // std::bad_function_call. The catch below does not take that, so the mistake cannot pass
        // as a parse error.
        strictReaders().value(reader)(Json::parse(record.toStdString()));
        QFAIL("the member was read");
    } catch (const RecordParseError& error) {
        QVERIFY2(QByteArray(error.what()).startsWith("`m` must be "), error.what());
    }
}

void RecordFieldsTest::nullIsAbsent()
{
    const Json record = Json::parse(R"({"m": null})");
    for (auto reader = strictReaders().begin(); reader != strictReaders().end(); ++reader) {
        // There is nothing to compare: a reader that threw on null would end the test with an
        // uncaught exception. This covers requireNumber and requireText as well, despite their
        // names.
        reader.value()(record);
    }
    QCOMPARE(fields::text(record, "m"), QString());
    // The fallbacks true, 7 and "none" differ from false, zero and empty text, so a reader that
    // ignored its fallback would be noticed.
    QCOMPARE(fields::flag(record, "m", true), true);
    QCOMPARE(fields::integerOf(record, "m", 7), 7);
    QCOMPARE(fields::textOf(record, "m", QStringLiteral("none")), QStringLiteral("none"));
    QVERIFY(!fields::convertedText(record, "m"));
    // requiredText is the reader that insists on a value; it is easily confused with requireText,
    // which accepts the same null above.
    QVERIFY_THROWS_EXCEPTION(RecordParseError, fields::requiredText(record, "m"));
}

void RecordFieldsTest::lenientReadersNeverFail()
{
    const Json record = Json::parse(R"({"n": 42, "o": {"a": 1}, "l": ["x", 2, null], "s": 5})");
    QCOMPARE(fields::textOf(record, "n"), QStringLiteral("42"));
    QCOMPARE(fields::textOf(record, "o"), QStringLiteral(R"({"a":1})"));
    // A null inside the list becomes the text "null", unlike a null member, which counts as
    // absent.
    QCOMPARE(fields::textList(record, "l"),
             (QStringList{QStringLiteral("x"), QStringLiteral("2"), QStringLiteral("null")}));
    QVERIFY(fields::textList(record, "n").isEmpty());
    QVERIFY(!fields::objectOf(record, "n"));
    QVERIFY(fields::objectOf(record, "o"));
    QVERIFY(!fields::isoDateTime(record, "s"));
    QVERIFY(!fields::localDateTime(record, "s"));
    // The names are tried in order, and the number found under the second one is returned as text.
    QCOMPARE(fields::scalarText(record, {"absent", "n"}), QStringLiteral("42"));
}

void RecordFieldsTest::integersTruncate()
{
    // Truncation goes toward zero, so -2.9 gives -2 and not -3. The last value is 2^53 + 1, which
    // a double cannot hold; a detour through double would yield 9007199254740992.
    const Json record = Json::parse(R"({"a": 2.9, "b": -2.9, "c": 9007199254740993})");
    QCOMPARE(fields::integerOf(record, "a", 0), 2);
    QCOMPARE(fields::integerOf(record, "b", 0), -2);
    QCOMPARE(fields::integerOf(record, "c", 0), Q_INT64_C(9007199254740993));
}

void RecordFieldsTest::dates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("local");
    // The expected value is converted with the zone of the machine running the test, so the row
    // holds in any time zone.
    const QDateTime utc(QDate(2025, 3, 7), QTime(23, 30), Qt::UTC);
    QTest::newRow("date-time") << QByteArray("2025-03-07T23:30:00Z") << utc.toLocalTime();
    QTest::newRow("bare date") << QByteArray("2025-03-07")
                               << QDateTime(QDate(2025, 3, 7), QTime(0, 0));
    QTest::newRow("not a date") << QByteArray("soon") << QDateTime();
}

// Local time, a bare date its local midnight.
void RecordFieldsTest::dates()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, local);
    const Json record{{"d", text.toStdString()}};
    const std::optional<QDateTime> inLocalTime = fields::localDateTime(record, "d");
    // A missing result is mapped to an invalid QDateTime, which lets the "not a date" row use the
    // same column as the others.
    QCOMPARE(inLocalTime.value_or(QDateTime()), local);
    if (inLocalTime) {
        // QDateTime equality compares instants, so a value still in UTC would pass the comparison
        // above; the time spec has to be checked separately.
        QCOMPARE(inLocalTime->timeSpec(), Qt::LocalTime);
    }
}

void RecordFieldsTest::isoDateTimeKeepsTheZone()
{
    const Json record{{"d", "2025-03-07T23:30:00+02:00"}};
    const std::optional<QDateTime> read = fields::isoDateTime(record, "d");
    QVERIFY(read);
    // The offset of two hours is 7200 seconds and must survive reading. The instant is checked as
    // well: 23:30 at +02:00 is 21:30 UTC.
    QCOMPARE(read->offsetFromUtc(), 2 * 3600);
    QCOMPARE(read->toUTC(), QDateTime(QDate(2025, 3, 7), QTime(21, 30), Qt::UTC));
}

QTEST_GUILESS_MAIN(RecordFieldsTest)
#include "test_record_fields.moc"
