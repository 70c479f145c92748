/*
 * Models a task at three levels: Task is a complete row, TasksCompanion a set of column writes in
 * which absent and null differ, and TasksTable the mapping from SQL names to the fields of both. A
 * new task starts at TasksCompanion::insert, which makes 3 of the 21 columns present; the other
 * 18, if not given in rest, hold their defaults or NULL. Related values such as a priority and its
 * label, or a list's uid and name, are separate columns, and nothing in these structs keeps them
 * in agreement.
 */
#pragma once
// Table `tasks`: one row per task.

#include "data/column.h"
#include "data/enums.h"
#include "data/table_id.h"
#include "data/value.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <tuple>

namespace ketravo {

struct TasksTable;
struct TasksCompanion;

// A default-constructed Task has priority 0 and an empty label, colour and status. The column
// defaults are 4, 'P4', '#94A3B8' and 'open', so the two starting points are not interchangeable.
struct Task
{
    using Table = TasksTable;

    QString id;
    std::optional<QString> remoteUid;
    QString title;
    std::optional<QString> notes;
    qint64 priority = 0;
    QString priorityLabel;
    QString priorityColor;
    QString status;
    std::optional<QDateTime> dueDate;
    // Text rather than a QDateTime, and nullable independently of dueDate.
    std::optional<QString> dueTime;
    std::optional<QDateTime> completedAt;
    std::optional<QString> listUid;
    std::optional<QString> listName;
    qint64 position = 0;
    QString tagsJson;
    qint64 subtaskCount = 0;
    QDateTime createdAt;
    QDateTime updatedAt;
    std::optional<QDateTime> deletedAt;
    bool pinned = false;
    TaskSyncState syncState = TaskSyncState::localOnly;

    Task copyWith(const TasksCompanion& changes) const;
    QString toString() const;

    // Compares all 21 fields, so a change to position or syncState alone makes two tasks unequal.
    friend bool operator==(const Task&, const Task&) = default;
};

// A field left out of the braces is absent. With designated initialisers the names must follow the
// declaration order, so priority goes before dueDate.
struct TasksCompanion
{
    using Table = TasksTable;

    // The insert form: the required columns, plus any others given in `rest`.
    static TasksCompanion insert(QString id, QString title, TaskSyncState syncState,
                                 TasksCompanion rest = {});

    Value<QString> id;
    Value<std::optional<QString>> remoteUid;
    Value<QString> title;
    Value<std::optional<QString>> notes;
    Value<qint64> priority;
    Value<QString> priorityLabel;
    Value<QString> priorityColor;
    Value<QString> status;
    // To remove a due date, give std::nullopt; leaving the value absent keeps the old date.
    Value<std::optional<QDateTime>> dueDate;
    Value<std::optional<QString>> dueTime;
    Value<std::optional<QDateTime>> completedAt;
    Value<std::optional<QString>> listUid;
    Value<std::optional<QString>> listName;
    Value<qint64> position;
    Value<QString> tagsJson;
    Value<qint64> subtaskCount;
    Value<QDateTime> createdAt;
    Value<QDateTime> updatedAt;
    Value<std::optional<QDateTime>> deletedAt;
    Value<bool> pinned;
    Value<TaskSyncState> syncState;
};

struct TasksTable
{
    using Record = Task;
    using Companion = TasksCompanion;
    template <typename T> using Col = Column<Task, TasksCompanion, T>;
    using Text = std::optional<QString>;
    using Time = std::optional<QDateTime>;

    static constexpr std::string_view tableName = "tasks";
    static constexpr std::string_view recordName = "Task";
    static constexpr TableId tableId = TableId::tasks;

    static constexpr Col<QString> id{"id", "id", &Task::id, &TasksCompanion::id, "PRIMARY KEY"};
    static constexpr Col<Text> remoteUid{"remote_uid", "remoteUid", &Task::remoteUid,
                                         &TasksCompanion::remoteUid};
    static constexpr Col<QString> title{"title", "title", &Task::title, &TasksCompanion::title};
    static constexpr Col<Text> notes{"notes", "notes", &Task::notes, &TasksCompanion::notes};
    // This default belongs with the next two: a row inserted without priority, label or colour
    // gets 4, 'P4' and '#94A3B8'. An insert that sets only priority, to 1 say, still gets the 'P4'
    // label, so set the three together.
    static constexpr Col<qint64> priority{"priority", "priority", &Task::priority,
                                          &TasksCompanion::priority, "DEFAULT 4"};
    static constexpr Col<QString> priorityLabel{"priority_label", "priorityLabel",
                                                &Task::priorityLabel,
                                                &TasksCompanion::priorityLabel, "DEFAULT 'P4'"};
    static constexpr Col<QString> priorityColor{
        "priority_color", "priorityColor", &Task::priorityColor, &TasksCompanion::priorityColor,
        "DEFAULT '#94A3B8'"};
    static constexpr Col<QString> status{"status", "status", &Task::status, &TasksCompanion::status,
                                         "DEFAULT 'open'"};
    static constexpr Col<Time> dueDate{"due_date", "dueDate", &Task::dueDate,
                                       &TasksCompanion::dueDate};
    static constexpr Col<Text> dueTime{"due_time", "dueTime", &Task::dueTime,
                                       &TasksCompanion::dueTime};
    static constexpr Col<Time> completedAt{"completed_at", "completedAt", &Task::completedAt,
                                           &TasksCompanion::completedAt};
    static constexpr Col<Text> listUid{"list_uid", "listUid", &Task::listUid,
                                       &TasksCompanion::listUid};
    static constexpr Col<Text> listName{"list_name", "listName", &Task::listName,
                                        &TasksCompanion::listName};
    static constexpr Col<qint64> position{"position", "position", &Task::position,
                                          &TasksCompanion::position, "DEFAULT 0"};
    // Starts as an empty JSON array, which parses, unlike an empty string.
    static constexpr Col<QString> tagsJson{"tags_json", "tagsJson", &Task::tagsJson,
                                           &TasksCompanion::tagsJson, "DEFAULT '[]'"};
    // A stored number rather than a computed column, so it has to be written whenever it should
    // change.
    static constexpr Col<qint64> subtaskCount{"subtask_count", "subtaskCount", &Task::subtaskCount,
                                              &TasksCompanion::subtaskCount, "DEFAULT 0"};
    static constexpr Col<QDateTime> createdAt{"created_at", "createdAt", &Task::createdAt,
                                              &TasksCompanion::createdAt, defaultNow};
    // The default acts at insert time; later updates have to carry their own updatedAt.
    static constexpr Col<QDateTime> updatedAt{"updated_at", "updatedAt", &Task::updatedAt,
                                              &TasksCompanion::updatedAt, defaultNow};
    static constexpr Col<Time> deletedAt{"deleted_at", "deletedAt", &Task::deletedAt,
                                         &TasksCompanion::deletedAt};
    static constexpr Col<bool> pinned{"pinned", "pinned", &Task::pinned, &TasksCompanion::pinned,
                                      "DEFAULT 0"};
    // Required on insert, as there is no default.
    static constexpr Col<TaskSyncState> syncState{"sync_state", "syncState", &Task::syncState,
                                                  &TasksCompanion::syncState};

    // Laid out in rows of seven, read left to right, in the same order as the fields of Task. A
    // constant missing from here still compiles, so check this list when adding a column.
    static constexpr std::tuple columns{
        id,       remoteUid,    title,     notes,       priority,  priorityLabel, priorityColor,
        status,   dueDate,      dueTime,   completedAt, listUid,   listName,      position,
        tagsJson, subtaskCount, createdAt, updatedAt,   deletedAt, pinned,        syncState};
};

} // namespace ketravo
