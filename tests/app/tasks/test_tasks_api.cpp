// HttpTasksApi against the dev server: what each call sends is what the server
// stores and answers (calendar due dates, tags as names in and objects out,
// cleared members, statuses), pages with their total, the detail answer with
// subtasks, task lists, and errors reaching the caller as ApiException.

#include "api/api_error.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "memory_token_store.h"
#include "tasks/http_tasks_api.h"

#include <QTest>
#include <memory>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;
using ketravo::test::MemoryTokenStore;

// Sends real HTTP requests to one server process that is started once and kept for all tests.
// Before each test init() resets the server's data and builds a token store, a client and the API
// on top of each other; cleanup() takes them down again. The tests create what they need through
// the API, wait for each call with awaitTask() and check the answer. Their exact totals rely on
// that reset, since they assume no tasks or lists are left from an earlier test.
class TasksApiTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void createdTaskComesBackAsSent();
    void updateSendsTheFullStateAndClearsMembers();
    void listReadsOpenAndCompletedTasksByPage();
    void detailCarriesSubtasks();
    void deletedTaskIsGone();
    void taskListsAreCreatedRenamedAndListed();
    void serverRefusalsReachTheCallerAsApiException();

private:
    TaskDto create(const QString& title);

    // Empty until initTestCase() starts the process; cleanup() leaves it alone, so it runs until
    // the test object is destroyed.
    std::optional<DevServerProcess> _server;
    // These three are declared in order of dependence, so that even without cleanup() they would
    // be destroyed in reverse.
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpTasksApi> _api;
};

void TasksApiTest::initTestCase()
{
    _server.emplace();
}

void TasksApiTest::init()
{
    // Comes before the token is fetched, so that the token belongs to the state the test will work
    // on.
    _server->control(QStringLiteral("/__test/reset"));
    _tokens = std::make_unique<MemoryTokenStore>();
    _tokens->updateAccessToken(_server->demoAccessToken(), std::nullopt);
    _client = std::make_unique<ApiClient>(
        AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
    _api = std::make_unique<HttpTasksApi>(*_client);
}

void TasksApiTest::cleanup()
{
    // The API was built on the client and the client on the token store, so the user goes before
    // what it uses.
    _api.reset();
    _client.reset();
    _tokens.reset();
}

TaskDto TasksApiTest::create(const QString& title)
{
    return awaitTask(_api->create(TaskCreateDto{.title = title}));
}

void TasksApiTest::createdTaskComesBackAsSent()
{
    // The list has to exist first, because the server refuses a task that names an unknown one.
    const TaskListDto list = awaitTask(_api->createTaskList(std::nullopt, QStringLiteral("Home")));
    const TaskCreateDto body{.title = "Buy milk",
                             .notes = QStringLiteral("two litres"),
                             .priority = 2,
                             .dueDate = QDateTime(QDate(2025, 3, 7), QTime(23, 30)),
                             .listUid = list.uid,
                             .tags = {"errand", "home", "errand"}};
    // Two things come back changed. The due time 23:30 is reduced to its day and read as local
    // midnight, and the repeated "errand" is stored once, which leaves two tags in the order they
    // were first given.
    const TaskDto task = awaitTask(_api->create(body));
    QVERIFY(!task.uid.isEmpty());
    QCOMPARE(task.title, QStringLiteral("Buy milk"));
    QCOMPARE(task.notes, std::optional<QString>("two litres"));
    QCOMPARE(task.priority, 2);
    QCOMPARE(task.priorityLabel, QStringLiteral("P2"));
    QCOMPARE(*task.dueDate, QDateTime(QDate(2025, 3, 7), QTime(0, 0)));
    QCOMPARE(task.listUid, std::optional(list.uid));
    // The name was not sent with the task; the server looks it up from the list uid.
    QCOMPARE(task.listName, std::optional<QString>("Home"));
    QCOMPARE(task.status, QStringLiteral("open"));
    QCOMPARE(task.tags.size(), std::size_t(2));
    QCOMPARE(task.tags[0].name, QStringLiteral("errand"));
    QCOMPARE(task.tags[1].name, QStringLiteral("home"));
    QVERIFY(!task.tags[0].uid.isEmpty() && task.tags[0].color.startsWith('#'));
}

void TasksApiTest::updateSendsTheFullStateAndClearsMembers()
{
    const TaskListDto list = awaitTask(_api->createTaskList(std::nullopt, QStringLiteral("Work")));
    const TaskCreateDto body{.title = "Draft",
                             .dueDate = QDateTime::currentDateTime(),
                             .listUid = list.uid,
                             .tags = {"a"}};
    const TaskDto created = awaitTask(_api->create(body));
    // No tags are set, so the update carries an empty list and the server drops the tag "a". Due
    // date and list need their flags, which send null.
    const TaskUpdateDto change{.title = "Final",
                               .priority = 1,
                               .clearDueDate = true,
                               .clearListUid = true,
                               .status = "completed"};
    const TaskDto updated = awaitTask(_api->update(created.uid, change));
    QCOMPARE(updated.title, QStringLiteral("Final"));
    QVERIFY(!updated.dueDate);
    QVERIFY(!updated.listUid);
    QVERIFY(updated.tags.empty());
    QCOMPARE(updated.status, QStringLiteral("completed"));
    // The change holds no completion time; the server fills it in with the status.
    QVERIFY(updated.completedAt);
}

void TasksApiTest::listReadsOpenAndCompletedTasksByPage()
{
    // Five more than a page holds gives one full page and a second one of exactly five.
    const int count = HttpTasksApi::pageSize + 5;
    QString completedUid;
    for (int i = 0; i < count; ++i) {
        const TaskDto task = create(QStringLiteral("task %1").arg(i));
        // The oldest task is completed so that it ends up last, on the second page, and shows that
        // the listing covers completed tasks too.
        if (i == 0) {
            completedUid = task.uid;
            const TaskUpdateDto done{.title = task.title, .status = "completed"};
            awaitTask(_api->update(task.uid, done));
        }
    }
    const TaskPage first = awaitTask(_api->list());
    QCOMPARE(first.items.size(), std::size_t(HttpTasksApi::pageSize));
    // The total counts the tasks of all pages, not the items of this one.
    QCOMPARE(first.total, std::optional<qint64>(count));
    // New tasks go to the top.
    QCOMPARE(first.items.front().title, QStringLiteral("task %1").arg(count - 1));
    // The argument is the number of tasks to skip, not a page number. With the newest first,
    // skipping a full page leaves task 4 down to task 0.
    const TaskPage second = awaitTask(_api->list(HttpTasksApi::pageSize));
    QCOMPARE(second.items.size(), std::size_t(5));
    QCOMPARE(second.items.back().uid, completedUid);
    QCOMPARE(second.items.back().status, QStringLiteral("completed"));
}

void TasksApiTest::detailCarriesSubtasks()
{
    const TaskDto parent = create(QStringLiteral("Parent"));
    const Json body{{"title", "Child"}, {"parent_uid", parent.uid.toStdString()}};
    // The child goes straight to the endpoint as raw JSON with its parent_uid, so that the server
    // has a subtask to count in the detail answer.
    awaitTask(_client->authenticated().post(QStringLiteral("/api/v1/tasks"), body));
    const TaskDetailDto detail = awaitTask(_api->getDetail(parent.uid));
    QCOMPARE(detail.task.uid, parent.uid);
    QCOMPARE(detail.task.subtaskCount, 1);
    const TaskPage page = awaitTask(_api->list());
    // Two tasks exist by now, but the listing counts only the parent.
    QCOMPARE(page.total, std::optional<qint64>(1));
}

void TasksApiTest::deletedTaskIsGone()
{
    const TaskDto task = create(QStringLiteral("Short-lived"));
    awaitTask(_api->deleteTask(task.uid));
    try {
        // Deleting is not repeatable without an error: the second call answers 404, which a caller
        // that retries a delete has to expect.
        awaitTask(_api->deleteTask(task.uid));
        QFAIL("a second delete succeeded");
    } catch (const ApiException& error) {
        QCOMPARE(error.status(), std::optional(404));
    }
}

void TasksApiTest::taskListsAreCreatedRenamedAndListed()
{
    const TaskListDto red = awaitTask(_api->createTaskList(QStringLiteral("#FF0000"), "Red"));
    QCOMPARE(red.color, QStringLiteral("#FF0000"));
    const TaskListDto plain =
        awaitTask(_api->createTaskList(std::nullopt, QStringLiteral("Plain")));
    // A list made without a colour comes back with an empty one; QString() compares equal to any
    // empty string.
    QCOMPARE(plain.color, QString());
    const TaskListDto renamed = awaitTask(_api->updateTaskList(plain.uid, QStringLiteral("Other")));
    QCOMPARE(renamed.name, QStringLiteral("Other"));
    const std::vector<TaskListDto> lists = awaitTask(_api->listTaskLists());
    QCOMPARE(lists.size(), std::size_t(2));
    // The renamed list keeps its second place, after the one created before it.
    QCOMPARE(lists[1].name, QStringLiteral("Other"));
}

void TasksApiTest::serverRefusalsReachTheCallerAsApiException()
{
    try {
        awaitTask(_api->getDetail(QStringLiteral("no-such-task")));
        QFAIL("an unknown task was found");
    } catch (const ApiException& error) {
        QCOMPARE(error.status(), std::optional(404));
        QCOMPARE(error.code(), QStringLiteral("not_found"));
    }
    try {
        // An unknown list inside the body is answered with 422, whereas an unknown task in the
        // request above gives 404, so callers have to tell the two apart by status.
        awaitTask(_api->create(TaskCreateDto{.title = "x", .listUid = QStringLiteral("nope")}));
        QFAIL("a task went into an unknown list");
    } catch (const ApiException& error) {
        QCOMPARE(error.status(), std::optional(422));
    }
}

QTEST_GUILESS_MAIN(TasksApiTest)
#include "test_tasks_api.moc"
