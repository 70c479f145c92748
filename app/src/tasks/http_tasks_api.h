#pragma once
// The tasks side of the workspace server: tasks under /api/v1/tasks and task
// lists under /api/v1/task-lists, through the authenticated client. Every
// failure of a call reaches the caller as ApiException, and an answer that
// does not parse as RecordParseError; nothing is retried here (the job queue
// retries). Holds nothing but the ApiClient.

#include "api/api_client.h"
#include "api/guarded_api.h"
#include "tasks/models/task_dto.h"
#include "tasks/models/task_list_dto.h"
#include "tasks/models/task_requests.h"

#include <QCoro/QCoroTask>
#include <optional>
#include <vector>

namespace ketravo {

class HttpTasksApi : public GuardedApi
{
public:
    // Tasks per page of list().
    static constexpr int pageSize = 100;

    explicit HttpTasksApi(ApiClient& client);

    // One page of open and completed tasks alike, starting at `offset`.
    QCoro::Task<TaskPage> list(int offset = 0);
    QCoro::Task<TaskDetailDto> getDetail(QString uid);
    QCoro::Task<TaskDto> create(TaskCreateDto task);
    QCoro::Task<TaskDto> update(QString uid, TaskUpdateDto task);
    // The answer's body is not read.
    QCoro::Task<void> deleteTask(QString uid);

    QCoro::Task<std::vector<TaskListDto>> listTaskLists();
    // The colour is sent only when given.
    QCoro::Task<TaskListDto> createTaskList(std::optional<QString> color, QString name);
    QCoro::Task<TaskListDto> updateTaskList(QString uid, QString name);

private:
    static QString _taskPath(const QString& uid);
    static QString _taskListPath(const QString& uid);

    ApiClient& _client;
};

} // namespace ketravo
