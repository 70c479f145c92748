#include "tasks/models/task_dto.h"

#include "tasks/models/wire_fields.h"

namespace ketravo {

TaskTag TaskTag::fromJson(const Json& json)
{
    return {wire::textOf(json, "uid"), wire::textOf(json, "name"), wire::textOf(json, "color")};
}

TaskDto TaskDto::fromJson(const Json& json)
{
    TaskDto task;
    task.uid = wire::textOf(json, "uid");
    task.title = wire::textOf(json, "title");
    task.notes = wire::optionalText(json, "notes");
    task.priority = wire::integerOf(json, "priority", 4);
    task.priorityLabel = wire::textOf(json, "priority_label", QStringLiteral("P4"));
    task.priorityColor = wire::textOf(json, "priority_color", QStringLiteral("#94A3B8"));
    task.status = wire::textOf(json, "status", QStringLiteral("open"));
    task.dueDate = wire::parseDate(json, "due_date");
    task.dueTime = wire::optionalText(json, "due_time");
    task.completedAt = wire::parseDate(json, "completed_at");
    task.listUid = wire::optionalText(json, "list_uid");
    task.listName = wire::optionalText(json, "list_name");
    task.position = wire::integerOf(json, "position", 0);
    if (const Json* tags = wire::arrayOf(json, "tags")) {
        for (const Json& tag : *tags) {
            if (tag.is_object()) {
                task.tags.push_back(TaskTag::fromJson(tag));
            }
        }
    }
    task.subtaskCount = wire::integerOf(json, "subtask_count", 0);
    task.createdAt = wire::parseDate(json, "created_at").value_or(QDateTime::currentDateTime());
    task.updatedAt = wire::parseDate(json, "updated_at").value_or(QDateTime::currentDateTime());
    return task;
}

TaskDetailDto TaskDetailDto::fromJson(const Json& json)
{
    if (const Json* subtasks = wire::arrayOf(json, "subtasks")) {
        for (const Json& subtask : *subtasks) {
            if (subtask.is_object()) {
                TaskDto::fromJson(subtask);
            }
        }
    }
    return {TaskDto::fromJson(json)};
}

TaskPage TaskPage::fromJson(const Json& json)
{
    TaskPage page;
    if (const Json* items = wire::arrayOf(json, "items")) {
        for (const Json& item : *items) {
            if (item.is_object()) {
                page.items.push_back(TaskDto::fromJson(item));
            }
        }
    }
    wire::requireNumber(json, "total");
    if (jsonMember(json, "total")) {
        page.total = wire::integerOf(json, "total", 0);
    }
    return page;
}

} // namespace ketravo
