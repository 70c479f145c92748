/*
 * Builds the task structures from decoded JSON, reading members through the shared field helpers
 * and giving fallbacks where a field has one. Parsing nests: a page parses its tasks, and a task
 * its tags. Array elements that are not objects are skipped, while an exception from a nested
 * parse ends the whole one.
 */
#include "tasks/models/task_dto.h"

#include "api/record_fields.h"

namespace ketravo {

TaskTag TaskTag::fromJson(const Json& json)
{
    return {fields::textOf(json, "uid"), fields::textOf(json, "name"),
            fields::textOf(json, "color")};
}

TaskDto TaskDto::fromJson(const Json& json)
{
    TaskDto task;
    task.uid = fields::textOf(json, "uid");
    task.title = fields::textOf(json, "title");
    task.notes = fields::convertedText(json, "notes");
    // The three priority fallbacks belong together: 4, "P4" and its colour describe the same
    // level, so a change to one calls for a change to the others.
    task.priority = fields::integerOf(json, "priority", 4);
    task.priorityLabel = fields::textOf(json, "priority_label", QStringLiteral("P4"));
    task.priorityColor = fields::textOf(json, "priority_color", QStringLiteral("#94A3B8"));
    task.status = fields::textOf(json, "status", QStringLiteral("open"));
    task.dueDate = fields::localDateTime(json, "due_date");
    task.dueTime = fields::convertedText(json, "due_time");
    task.completedAt = fields::localDateTime(json, "completed_at");
    task.listUid = fields::convertedText(json, "list_uid");
    task.listName = fields::convertedText(json, "list_name");
    task.position = fields::integerOf(json, "position", 0);
    if (const Json* tags = fields::arrayOf(json, "tags")) {
        for (const Json& tag : *tags) {
            if (tag.is_object()) {
                task.tags.push_back(TaskTag::fromJson(tag));
            }
        }
    }
    task.subtaskCount = fields::integerOf(json, "subtask_count", 0);
    // Without a usable timestamp the task gets the time of parsing, so parsing the same JSON twice
    // can give different values. The two fields read the clock separately and may differ slightly
    // even within one task.
    task.createdAt =
        fields::localDateTime(json, "created_at").value_or(QDateTime::currentDateTime());
    task.updatedAt =
        fields::localDateTime(json, "updated_at").value_or(QDateTime::currentDateTime());
    return task;
}

TaskDetailDto TaskDetailDto::fromJson(const Json& json)
{
    // The parsed subtasks are not kept. The pass still has an effect: an exception from a
    // malformed subtask fails the whole detail.
    if (const Json* subtasks = fields::arrayOf(json, "subtasks")) {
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
    if (const Json* items = fields::arrayOf(json, "items")) {
        for (const Json& item : *items) {
            // Skipped entries make page.items shorter than what the server sent, so its size is
            // not a reliable count for working out the next offset.
            if (item.is_object()) {
                page.items.push_back(TaskDto::fromJson(item));
            }
        }
    }
    fields::requireNumber(json, "total");
    // Assigned only when the member is found; otherwise page.total keeps its initial value instead
    // of taking the fallback 0.
    if (jsonMember(json, "total")) {
        page.total = fields::integerOf(json, "total", 0);
    }
    return page;
}

} // namespace ketravo
