/*
 * Pairs a task list in memory with its database row. TaskList carries all six columns,
 * TaskListsCompanion the subset to write, and TaskListsTable the SQL names and field pointers. An
 * insert with no extras sets id, name and syncState; remoteUid and color are then null and
 * createdAt takes its default.
 */
#pragma once
// Table `task_lists`: the lists that tasks are kept in.

#include "data/column.h"
#include "data/enums.h"
#include "data/table_id.h"
#include "data/value.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <tuple>

namespace ketravo {

struct TaskListsTable;
struct TaskListsCompanion;

struct TaskList
{
    using Table = TaskListsTable;

    // A text key that the caller supplies; the column has no default and no automatic numbering.
    QString id;
    std::optional<QString> remoteUid;
    QString name;
    std::optional<QString> color;
    QDateTime createdAt;
    // An in-memory start value only: the column has no DEFAULT, so inserts pass the state
    // explicitly.
    TaskListSyncState syncState = TaskListSyncState::pendingPush;

    TaskList copyWith(const TaskListsCompanion& changes) const;
    QString toString() const;

    friend bool operator==(const TaskList&, const TaskList&) = default;
};

struct TaskListsCompanion
{
    using Table = TaskListsTable;

    // The insert form: the required columns, plus any others given in `rest`.
    static TaskListsCompanion insert(QString id, QString name, TaskListSyncState syncState,
                                     TaskListsCompanion rest = {});

    Value<QString> id;
    Value<std::optional<QString>> remoteUid;
    Value<QString> name;
    // A present std::nullopt removes the colour; an absent value leaves it as it is.
    Value<std::optional<QString>> color;
    Value<QDateTime> createdAt;
    Value<TaskListSyncState> syncState;
};

struct TaskListsTable
{
    using Record = TaskList;
    using Companion = TaskListsCompanion;
    template <typename T> using Col = Column<TaskList, TaskListsCompanion, T>;

    static constexpr std::string_view tableName = "task_lists";
    static constexpr std::string_view recordName = "TaskList";
    static constexpr TableId tableId = TableId::taskLists;

    static constexpr Col<QString> id{"id", "id", &TaskList::id, &TaskListsCompanion::id,
                                     "PRIMARY KEY"};
    static constexpr Col<std::optional<QString>> remoteUid{
        "remote_uid", "remoteUid", &TaskList::remoteUid, &TaskListsCompanion::remoteUid};
    // Neither nullable nor defaulted, so insert takes the name as a parameter.
    static constexpr Col<QString> name{"name", "name", &TaskList::name, &TaskListsCompanion::name};
    static constexpr Col<std::optional<QString>> color{"color", "color", &TaskList::color,
                                                       &TaskListsCompanion::color};
    static constexpr Col<QDateTime> createdAt{"created_at", "createdAt", &TaskList::createdAt,
                                              &TaskListsCompanion::createdAt, defaultNow};
    static constexpr Col<TaskListSyncState> syncState{
        "sync_state", "syncState", &TaskList::syncState, &TaskListsCompanion::syncState};

    // Declared last, since its initialiser names the constants above.
    static constexpr std::tuple columns{id, remoteUid, name, color, createdAt, syncState};
};

} // namespace ketravo
