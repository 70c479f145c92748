#pragma once
// The server's tasks as the client reads them:
//   TaskTag        one tag of a task: uid, name, colour
//   TaskDto        one task; absent members take the server's defaults (priority 4,
//                  "P4", "#94A3B8", "open", position 0, now for missing times)
//   TaskDetailDto  the detail answer: the task, with its subtasks checked but not kept
//   TaskPage       one page of the task list, with the server's total when it gave one
// A member of the wrong JSON type throws RecordParseError.

#include "api/response_body.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace ketravo {

struct TaskTag
{
    QString uid;
    QString name;
    QString color;

    static TaskTag fromJson(const Json& json);

    friend bool operator==(const TaskTag&, const TaskTag&) = default;
};

struct TaskDto
{
    QString uid;
    QString title;
    std::optional<QString> notes;
    qint64 priority = 4;
    QString priorityLabel;
    QString priorityColor;
    QString status;
    std::optional<QDateTime> dueDate;
    std::optional<QString> dueTime;
    std::optional<QDateTime> completedAt;
    std::optional<QString> listUid;
    std::optional<QString> listName;
    qint64 position = 0;
    std::vector<TaskTag> tags;
    qint64 subtaskCount = 0;
    QDateTime createdAt;
    QDateTime updatedAt;

    static TaskDto fromJson(const Json& json);
};

struct TaskDetailDto
{
    TaskDto task;

    static TaskDetailDto fromJson(const Json& json);
};

struct TaskPage
{
    std::vector<TaskDto> items;
    // How many tasks the server holds for the query; absent when it did not say.
    std::optional<qint64> total;

    static TaskPage fromJson(const Json& json);
};

} // namespace ketravo
