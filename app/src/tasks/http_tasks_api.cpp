/*
 * Turns each operation into a closure that sends one request, awaits it through _guard, and then
 * unwraps the envelope and parses the data into a DTO. Parsing comes after _guard has returned, so
 * a parse error does not pass through it. The closures hold their path and body by value but reach
 * the client through this, so the object has to outlive a running call.
 */
#include "tasks/http_tasks_api.h"

#include "api/api_envelope.h"

#include <QUrl>

namespace ketravo {

HttpTasksApi::HttpTasksApi(ApiClient& client)
    : _client(client)
{}

QString HttpTasksApi::_taskPath(const QString& uid)
{
    // Encoding keeps the uid within one path segment: "a/b" becomes "a%2Fb". The result is plain
    // ASCII, so reading it as Latin-1 loses nothing.
    return QStringLiteral("/api/v1/tasks/") + QString::fromLatin1(QUrl::toPercentEncoding(uid));
}

QString HttpTasksApi::_taskListPath(const QString& uid)
{
    return QStringLiteral("/api/v1/task-lists/") +
           QString::fromLatin1(QUrl::toPercentEncoding(uid));
}

QCoro::Task<TaskPage> HttpTasksApi::list(int offset)
{
    // The offset counts tasks, not pages: the third page is asked for with offset 200, which gives
    // "limit=100&offset=200&status=all".
    const QString path =
        QStringLiteral("/api/v1/tasks?limit=%1&offset=%2&status=all").arg(pageSize).arg(offset);
    Request request = [this, path] { return _client.authenticated().get(path); };
    const HttpResponse response = co_await _guard(std::move(request));
    co_return TaskPage::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<TaskDetailDto> HttpTasksApi::getDetail(QString uid)
{
    const QString path = _taskPath(uid);
    Request request = [this, path] { return _client.authenticated().get(path); };
    const HttpResponse response = co_await _guard(std::move(request));
    co_return TaskDetailDto::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<TaskDto> HttpTasksApi::create(TaskCreateDto task)
{
    // Built by hand because it may carry a header, while the other calls need only a path and a
    // body.
    HttpRequest post{"POST", QStringLiteral("/api/v1/tasks"), {}, task.toJson(), {}};
    // The key comes with the DTO and is not made here, so sending the same DTO again repeats the
    // same key, and a server that honours it can recognise the repeat.
    if (task.idempotencyKey) {
        post.setHeader("Idempotency-Key", task.idempotencyKey->toUtf8());
    }
    // The lambda is not mutable, so its copy of the request cannot be moved from and stays whole
    // after a run.
    Request request = [this, post] { return _client.authenticated().send(post); };
    const HttpResponse response = co_await _guard(std::move(request));
    co_return TaskDto::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<TaskDto> HttpTasksApi::update(QString uid, TaskUpdateDto task)
{
    const QString path = _taskPath(uid);
    const Json body = task.toJson();
    Request request = [this, path, body] { return _client.authenticated().patch(path, body); };
    const HttpResponse response = co_await _guard(std::move(request));
    co_return TaskDto::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<void> HttpTasksApi::deleteTask(QString uid)
{
    const QString path = _taskPath(uid);
    Request request = [this, path] { return _client.authenticated().del(path); };
    // Awaited although the answer is dropped, so that a failed deletion still reaches the caller.
    co_await _guard(std::move(request));
}

QCoro::Task<std::vector<TaskListDto>> HttpTasksApi::listTaskLists()
{
    Request request = [this] {
        return _client.authenticated().get(QStringLiteral("/api/v1/task-lists"));
    };
    const HttpResponse response = co_await _guard(std::move(request));
    const Json data = ApiEnvelope::dataList(response);
    std::vector<TaskListDto> lists;
    for (const Json& list : data) {
        // Entries that are not objects are skipped without an error, so the result can be shorter
        // than the server's list.
        if (list.is_object()) {
            lists.push_back(TaskListDto::fromJson(list));
        }
    }
    co_return lists;
}

QCoro::Task<TaskListDto> HttpTasksApi::createTaskList(std::optional<QString> color, QString name)
{
    Json body = Json::object();
    // toStdString gives UTF-8, the encoding JSON text is expected in.
    body["name"] = name.toStdString();
    // Without a colour the key is left out altogether; it is not sent as null.
    if (color) {
        body["color"] = color->toStdString();
    }
    Request request = [this, body] {
        return _client.authenticated().post(QStringLiteral("/api/v1/task-lists"), body);
    };
    const HttpResponse response = co_await _guard(std::move(request));
    co_return TaskListDto::fromJson(ApiEnvelope::dataMap(response));
}

QCoro::Task<TaskListDto> HttpTasksApi::updateTaskList(QString uid, QString name)
{
    const QString path = _taskListPath(uid);
    Json body = Json::object();
    // The name is the only member of the body, so the patch says nothing about the list's colour.
    body["name"] = name.toStdString();
    Request request = [this, path, body] { return _client.authenticated().patch(path, body); };
    const HttpResponse response = co_await _guard(std::move(request));
    co_return TaskListDto::fromJson(ApiEnvelope::dataMap(response));
}

} // namespace ketravo
