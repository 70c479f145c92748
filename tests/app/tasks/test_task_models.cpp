// The task records read from and written to the server: member defaults and
// type errors, calendar dates both ways, tags, the detail answer's subtasks,
// the create and update bodies with their clear flags, and the priority levels.

#include "api/record_parse_error.h"
#include "tasks/models/task_dto.h"
#include "tasks/models/task_list_dto.h"
#include "tasks/models/task_priority.h"
#include "tasks/models/task_requests.h"
#include "tasks/models/task_status.h"
#include "tasks/models/wire_fields.h"

#include <QTest>

using namespace ketravo;

// Parses small JSON literals into task records and compares their fields, and in the other
// direction turns request structs into JSON and compares that with the expected body. The
// table-driven tests come in pairs: the slot ending in _data fills the rows, and QtTest runs its
// partner once for each row. The metatype declared here is what lets a Json value travel in such a
// row. The tests share nothing but the time zone, which initTestCase() sets for the whole process
// before any date is read.
Q_DECLARE_METATYPE(ketravo::Json)

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

} // namespace

class TaskModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void taskWithoutOptionalMembersTakesTheServerDefaults();
    void taskMembersAreRead();
    void malformedRecordsFailTheParse_data();
    void malformedRecordsFailTheParse();
    void priorityIsTruncated();
    void dueDateIsACalendarDayBothWays();
    void detailChecksItsSubtasks();
    void pageKeepsTheTotal();
    void requestBodies_data();
    void requestBodies();
    void priorityLevels_data();
    void priorityLevels();
    void coloursAreDistinctAndStatusesRead();
};

void TaskModelsTest::taskWithoutOptionalMembersTakesTheServerDefaults()
{
    // The record has no timestamps, so both fall back to the time of reading. The second of slack
    // allows for a coarser clock value: read at 10:00:05.800 and cut to 10:00:05, it is still
    // later than 10:00:04.800.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const TaskDto task = TaskDto::fromJson(parse(R"({"uid": "t1", "title": "Call"})"));
    QCOMPARE(task.priority, 4);
    QCOMPARE(task.priorityLabel, QStringLiteral("P4"));
    QCOMPARE(task.priorityColor, QStringLiteral("#94A3B8"));
    QCOMPARE(task.status, QStringLiteral("open"));
    QCOMPARE(task.position, 0);
    QVERIFY(task.tags.empty());
    QVERIFY(!task.notes && !task.dueDate && !task.listUid);
    QVERIFY(task.createdAt >= before && task.updatedAt >= before);
}

void TaskModelsTest::taskMembersAreRead()
{
    // The numeric uid 42 is read as text. Of the three tags only the object is kept; the bare
    // string and the 7 are passed over without failing the record.
    const TaskDto task = TaskDto::fromJson(parse(R"({
        "uid": 42, "title": "Plan", "notes": "n", "priority": 1, "priority_label": "P1",
        "status": "completed", "completed_at": "2025-03-07T10:00:05.250Z", "list_uid": "l1",
        "list_name": "Home", "position": -3, "subtask_count": 2,
        "tags": ["loose", {"uid": "g1", "name": "home", "color": "#FFF"}, 7],
        "updated_at": "2025-03-07T10:00:06Z"})"));
    QCOMPARE(task.uid, QStringLiteral("42"));
    QCOMPARE(task.status, QStringLiteral("completed"));
    // The fraction .250 has to survive as 250 milliseconds.
    QCOMPARE(task.completedAt->toUTC(),
             QDateTime(QDate(2025, 3, 7), QTime(10, 0, 5, 250), Qt::UTC));
    QCOMPARE(task.position, -3);
    QCOMPARE(task.subtaskCount, 2);
    QCOMPARE(task.tags.size(), std::size_t(1));
    QCOMPARE(task.tags.front(), (TaskTag{"g1", "home", "#FFF"}));
    QCOMPARE(task.updatedAt.toUTC(), QDateTime(QDate(2025, 3, 7), QTime(10, 0, 6), Qt::UTC));
}

void TaskModelsTest::malformedRecordsFailTheParse_data()
{
    // Names the reader that the partner slot calls for the row: task, detail, page or list.
    QTest::addColumn<QString>("record");
    QTest::addColumn<Json>("json");
    // A member that is missing takes its default, but one of the wrong type fails the whole
    // record, even where the text "2" could be turned into a number.
    QTest::newRow("priority as text") << "task" << parse(R"({"uid": "t", "priority": "2"})");
    QTest::newRow("position as bool") << "task" << parse(R"({"uid": "t", "position": true})");
    QTest::newRow("tags as object") << "task" << parse(R"({"uid": "t", "tags": {"name": "x"}})");
    QTest::newRow("subtasks as object")
        << "detail" << parse(R"({"uid": "t", "subtasks": {"uid": "s"}})");
    // The parent is well formed here, so the exception can only come from reading the subtask as a
    // task of its own.
    QTest::newRow("malformed subtask")
        << "detail" << parse(R"({"uid": "t", "subtasks": [{"uid": "s", "priority": "x"}]})");
    QTest::newRow("items as object") << "page" << parse(R"({"items": {}})");
    QTest::newRow("total as text") << "page" << parse(R"({"items": [], "total": "3"})");
    QTest::newRow("list icon as number") << "list" << parse(R"({"uid": "l", "icon": 3})");
    QTest::newRow("list count as text")
        << "list" << parse(R"({"uid": "l", "open_task_count": "2"})");
}

void TaskModelsTest::malformedRecordsFailTheParse()
{
    QFETCH(QString, record);
    QFETCH(Json, json);
    if (record == QLatin1String("task")) {
        QVERIFY_THROWS_EXCEPTION(RecordParseError, TaskDto::fromJson(json));
    } else if (record == QLatin1String("detail")) {
        QVERIFY_THROWS_EXCEPTION(RecordParseError, TaskDetailDto::fromJson(json));
    } else if (record == QLatin1String("page")) {
        QVERIFY_THROWS_EXCEPTION(RecordParseError, TaskPage::fromJson(json));
    } else {
        // Takes the "list" rows, and would also take a misspelt record name, so a new kind of
        // record needs its own branch above.
        QVERIFY_THROWS_EXCEPTION(RecordParseError, TaskListDto::fromJson(json));
    }
}

// QtTest calls this once before the other slots. In this notation the sign is reversed, so XST-12
// means UTC+12. In a zone at UTC the date test would pass even if the day were taken from the UTC
// value.
void TaskModelsTest::initTestCase()
{
    // Twelve hours east of UTC: local midnight falls on the day before in UTC.
    qputenv("TZ", "XST-12");
}

void TaskModelsTest::priorityIsTruncated()
{
    // The fraction is cut off, not rounded, so 2.9 gives 2. The record also shows that uid and
    // title may be absent.
    QCOMPARE(TaskDto::fromJson(parse(R"({"priority": 2.9})")).priority, 2);
}

void TaskModelsTest::dueDateIsACalendarDayBothWays()
{
    const TaskDto task = TaskDto::fromJson(parse(R"({"due_date": "2025-03-07"})"));
    // The day becomes local midnight. In the zone set above that is 12:00 on 6 March in UTC, so
    // wireDate() has to go back to local time before it takes the date.
    QCOMPARE(*task.dueDate, QDateTime(QDate(2025, 3, 7), QTime(0, 0)));
    // Checked separately because two date-times compare equal when they name the same instant,
    // whatever their time spec.
    QCOMPARE(task.dueDate->timeSpec(), Qt::LocalTime);
    QCOMPARE(wire::wireDate(*task.dueDate), QStringLiteral("2025-03-07"));
    // The store reads the same instant back as a UTC date-time.
    QCOMPARE(wire::wireDate(task.dueDate->toUTC()), QStringLiteral("2025-03-07"));
    // The year is padded to four digits, and a time just before midnight does not push the date to
    // the next day.
    QCOMPARE(wire::wireDate(QDateTime(QDate(987, 1, 2), QTime(23, 59))),
             QStringLiteral("0987-01-02"));
    // A due date that cannot be read leaves the field empty, whether it is odd text or a number.
    // This is more lenient than priority or position, where a wrong type throws.
    QVERIFY(!TaskDto::fromJson(parse(R"({"due_date": "soon"})")).dueDate);
    QVERIFY(!TaskDto::fromJson(parse(R"({"due_date": 20250307})")).dueDate);
}

void TaskModelsTest::detailChecksItsSubtasks()
{
    // The string among the subtasks is passed over like a loose tag, while a subtask object with a
    // bad member would throw.
    const TaskDetailDto detail = TaskDetailDto::fromJson(
        parse(R"({"uid": "p", "title": "Parent", "subtasks": [{"uid": "s"}, "skipped"]})"));
    QCOMPARE(detail.task.uid, QStringLiteral("p"));
}

void TaskModelsTest::pageKeepsTheTotal()
{
    // The entry 3 is dropped, leaving one item, yet the total stays at the 7 the server sent and
    // is not recounted from the items.
    const TaskPage page = TaskPage::fromJson(parse(R"({"items": [{"uid": "a"}, 3], "total": 7})"));
    QCOMPARE(page.items.size(), std::size_t(1));
    QCOMPARE(page.total, std::optional<qint64>(7));
    // A missing total stays empty instead of becoming 0, so an unknown count can be told from no
    // tasks.
    QVERIFY(!TaskPage::fromJson(parse("{}")).total);
}

void TaskModelsTest::requestBodies_data()
{
    QTest::addColumn<Json>("body");
    QTest::addColumn<Json>("expected");
    // The half past six is there to be lost: the expected bodies carry only the day.
    const QDateTime due(QDate(2025, 3, 7), QTime(18, 30));

    // Options that are not set are left out of a create body, and so is an empty tag list. An
    // update body always carries its tags, even when there are none.
    TaskCreateDto bare{.title = "A", .priority = 2};
    QTest::newRow("create without options")
        << bare.toJson() << parse(R"({"title":"A","priority":2})");
    TaskCreateDto full{.title = "B",
                       .notes = QStringLiteral("n"),
                       .priority = 1,
                       .dueDate = due,
                       .listUid = QStringLiteral("l"),
                       .tags = {"home", "work"}};
    QTest::newRow("create with every option")
        << full.toJson()
        << parse(R"({"title":"B","notes":"n","priority":1,"due_date":"2025-03-07",)"
                 R"("list_uid":"l","tags":["home","work"]})");
    // Both members have a value and a clear flag, and the flag wins: they go out as null.
    TaskUpdateDto cleared{.title = "C",
                          .dueDate = due,
                          .clearDueDate = true,
                          .listUid = QStringLiteral("l"),
                          .clearListUid = true,
                          .status = "open"};
    QTest::newRow("update with clear flags")
        << cleared.toJson()
        << parse(R"({"title":"C","priority":4,"due_date":null,"list_uid":null,)"
                 R"("status":"open","tags":[]})");
    // With neither value nor flag the two members are absent, which is not the same as the null
    // that clears them. Priority was not set either, and its default 4 is sent all the same.
    TaskUpdateDto kept{.title = "D", .status = "completed"};
    QTest::newRow("update without dates or list")
        << kept.toJson() << parse(R"({"title":"D","priority":4,"status":"completed","tags":[]})");
    TaskUpdateDto dated{.title = "E", .dueDate = due, .listUid = "l", .status = "open"};
    QTest::newRow("update with date and list")
        << dated.toJson()
        << parse(R"({"title":"E","priority":4,"due_date":"2025-03-07","list_uid":"l",)"
                 R"("status":"open","tags":[]})");
    // Position is written only when it is set; the other update bodies here have none.
    TaskUpdateDto reordered{.title = "F", .status = "open", .position = 2};
    QTest::newRow("update carrying a reorder")
        << reordered.toJson()
        << parse(R"({"title":"F","priority":4,"status":"open","tags":[],"position":2})");
    // The key must not show up in the body, which holds just the title and the default priority.
    TaskCreateDto keyed{.title = "G", .idempotencyKey = QStringLiteral("local-id")};
    QTest::newRow("create with an idempotency key")
        << keyed.toJson() << parse(R"({"title":"G","priority":4})");
}

void TaskModelsTest::requestBodies()
{
    QFETCH(Json, body);
    QFETCH(Json, expected);
    // Compared as text so that a failing row prints both bodies.
    QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(expected.dump()));
}

void TaskModelsTest::priorityLevels_data()
{
    QTest::addColumn<qint64>("level");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");
    QTest::newRow("1") << qint64(1) << "P1"
                       << "Urgent";
    QTest::newRow("2") << qint64(2) << "P2"
                       << "High";
    QTest::newRow("3") << qint64(3) << "P3"
                       << "Medium";
    QTest::newRow("4") << qint64(4) << "P4"
                       << "Low";
    // Levels outside 1 to 4 count as low on either side of the range, as 7 and 0 show.
    QTest::newRow("7") << qint64(7) << "P4"
                       << "Low";
    QTest::newRow("0") << qint64(0) << "P4"
                       << "Low";
}

void TaskModelsTest::priorityLevels()
{
    QFETCH(qint64, level);
    QFETCH(QString, label);
    QFETCH(QString, name);
    const TaskPriority priority = taskPriorityFromLevel(level);
    QCOMPARE(priorityLabel(priority), label);
    QCOMPARE(priorityDisplayName(priority), name);
    QVERIFY(priorityColorText(priority).contains(QRegularExpression("^#[0-9A-F]{6}$")));
}

void TaskModelsTest::coloursAreDistinctAndStatusesRead()
{
    // The same colour is the default for a task record without one, so the two have to change
    // together.
    QCOMPARE(priorityColorText(TaskPriority::low), QStringLiteral("#94A3B8"));
    QSet<QString> colours;
    for (const TaskPriority priority :
         {TaskPriority::urgent, TaskPriority::high, TaskPriority::medium, TaskPriority::low}) {
        colours.insert(priorityColorText(priority));
    }
    // The set merges equal strings, so four entries prove that no two levels share a colour.
    QCOMPARE(colours.size(), 4);
    QCOMPARE(taskStatusFromWire("completed"), TaskStatus::completed);
    QCOMPARE(taskStatusFromWire("archived"), TaskStatus::archived);
    // A status the client does not know is read as open and raises no error.
    QCOMPARE(taskStatusFromWire("blocked"), TaskStatus::open);
}

QTEST_GUILESS_MAIN(TaskModelsTest)
#include "test_task_models.moc"
