// The job payload records against the JSON that jobs already stored in users' databases
// carry: each writes exactly that text (enqueueUnique compares it) and reads it back, and a
// payload without the id its job needs is refused.

#include "sync/job_payload.h"

#include <QTest>

using namespace ketravo;

namespace {

// Sets just the payload text; the other fields keep their defaults, as these tests are about
// reading the payload.
SyncJob storedJob(const QString& payloadJson)
{
    SyncJob job;
    job.payloadJson = payloadJson;
    return job;
}

// Calling dump without an indent gives compact text with no spaces, the form the expected strings
// below are written in.
QString text(const Json& payload)
{
    return QString::fromStdString(payload.dump());
}

} // namespace

class TestJobPayloads : public QObject
{
    Q_OBJECT

private slots:
    void recordsWriteAndReadTheStoredText();
    void taskPushReadsReorderOnlyWhenTrue_data();
    void taskPushReadsReorderOnlyWhenTrue();
    void payloadWithoutItsIdIsRefused_data();
    void payloadWithoutItsIdIsRefused();
};

// The expected text is spelt out instead of being built from the record, so a renamed key or a
// changed layout fails here even if writing and reading still agree with each other.
void TestJobPayloads::recordsWriteAndReadTheStoredText()
{
    const QString note = QStringLiteral(R"({"noteId":"n-1"})");
    QCOMPARE(text(NoteJobPayload{QStringLiteral("n-1")}.toJson()), note);
    QCOMPARE(readJobPayload<NoteJobPayload>(storedJob(note)).noteId, QStringLiteral("n-1"));

    const QString notebook = QStringLiteral(R"({"notebookId":"b-1"})");
    QCOMPARE(text(NotebookJobPayload{QStringLiteral("b-1")}.toJson()), notebook);
    QCOMPARE(readJobPayload<NotebookJobPayload>(storedJob(notebook)).notebookId,
             QStringLiteral("b-1"));

    const QString list = QStringLiteral(R"({"listId":"l-1"})");
    QCOMPARE(text(TaskListJobPayload{QStringLiteral("l-1")}.toJson()), list);
    QCOMPARE(readJobPayload<TaskListJobPayload>(storedJob(list)).listId, QStringLiteral("l-1"));

    // When reorder is false its key is left out instead of being written as false, so a plain push
    // keeps the short text.
    QCOMPARE(text(TaskJobPayload{QStringLiteral("t-1")}.toJson()),
             QStringLiteral(R"({"taskId":"t-1"})"));
    // taskId comes before reorder, which is not alphabetical order: a JSON type that sorts its
    // keys would write other text and fail here.
    QCOMPARE(text(TaskJobPayload{.taskId = QStringLiteral("t-1"), .reorder = true}.toJson()),
             QStringLiteral(R"({"taskId":"t-1","reorder":true})"));

    // A pull needs no id, yet it must still write an empty object; a JSON value that was never
    // made an object would dump as "null".
    QCOMPARE(text(PullJobPayload{}.toJson()), QStringLiteral("{}"));
}

void TestJobPayloads::taskPushReadsReorderOnlyWhenTrue_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("reorder");

    QTest::newRow("plain push") << R"({"taskId":"t"})" << false;
    QTest::newRow("reorder") << R"({"taskId":"t","reorder":true})" << true;
    // Reading does not depend on the order of the keys, although the comparison of stored texts
    // does.
    QTest::newRow("reorder first") << R"({"reorder":true,"taskId":"t"})" << true;
    QTest::newRow("reorder false") << R"({"taskId":"t","reorder":false})" << false;
    // A value of the wrong type counts as false and does not refuse the payload, unlike an id of
    // the wrong type.
    QTest::newRow("reorder as text") << R"({"taskId":"t","reorder":"true"})" << false;
}

void TestJobPayloads::taskPushReadsReorderOnlyWhenTrue()
{
    QFETCH(QString, stored);
    QFETCH(bool, reorder);
    const TaskJobPayload payload = readJobPayload<TaskJobPayload>(storedJob(stored));
    QCOMPARE(payload.taskId, QStringLiteral("t"));
    QCOMPARE(payload.reorder, reorder);
}

void TestJobPayloads::payloadWithoutItsIdIsRefused_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("stored");

    QTest::newRow("empty object") << "note"
                                  << "{}";
    // Keys are matched by exact case, so noteID does not count as noteId.
    QTest::newRow("misspelt key") << "note"
                                  << R"({"noteID":"n"})";
    QTest::newRow("another record's key") << "notebook"
                                          << R"({"noteId":"n"})";
    QTest::newRow("empty id") << "task"
                              << R"({"taskId":"","reorder":true})";
    // A number is refused, not turned into the text "3".
    QTest::newRow("number") << "list"
                            << R"({"listId":3})";
    QTest::newRow("null") << "note"
                          << R"({"noteId":null})";
    QTest::newRow("array") << "note"
                           << R"(["n"])";
    // The closing brace is missing. The parse failure must surface as MalformedJobPayload too, not
    // as the JSON library's own exception.
    QTest::newRow("not JSON") << "task"
                              << R"({"taskId":"t")";
    QTest::newRow("nothing") << "list"
                             << "";
}

void TestJobPayloads::payloadWithoutItsIdIsRefused()
{
    QFETCH(QString, record);
    QFETCH(QString, stored);
    const SyncJob job = storedJob(stored);
    // The record column picks the type to read, since a template argument cannot come from test
    // data. The last branch takes every other name as a task list, so a row for a new record needs
    // its own branch here.
    if (record == QLatin1String("note")) {
        QVERIFY_THROWS_EXCEPTION(MalformedJobPayload, readJobPayload<NoteJobPayload>(job));
    } else if (record == QLatin1String("notebook")) {
        QVERIFY_THROWS_EXCEPTION(MalformedJobPayload, readJobPayload<NotebookJobPayload>(job));
    } else if (record == QLatin1String("task")) {
        QVERIFY_THROWS_EXCEPTION(MalformedJobPayload, readJobPayload<TaskJobPayload>(job));
    } else {
        QVERIFY_THROWS_EXCEPTION(MalformedJobPayload, readJobPayload<TaskListJobPayload>(job));
    }
}

QTEST_GUILESS_MAIN(TestJobPayloads)
#include "test_job_payloads.moc"
