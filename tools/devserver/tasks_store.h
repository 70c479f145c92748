#pragma once
// Tasks, task lists and tags of each account in the dev server's store, read
// and written as the JSON objects the task routes answer with. Tags are kept
// per account by name: a task names its tags, and a name seen for the first
// time becomes a tag with its own uid and colour. Positions order open tasks
// ascending; a new task goes above every other task of its account. A task
// may have a parent task; it then counts as that task's subtask and is not
// listed on its own. Thread-safe: one operation at a time.

#include "database.h"
#include "idempotency_keys.h"
#include "json_envelope.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ketravo::devserver {

// The members a create or update body gave; an inner empty optional is a JSON null.
struct TaskFields
{
    std::optional<std::string> title;
    std::optional<std::optional<std::string>> notes;
    std::optional<std::int64_t> priority;
    std::optional<std::optional<std::string>> dueDate; // "YYYY-MM-DD"
    std::optional<std::optional<std::string>> dueTime;
    std::optional<std::optional<std::string>> listUid;
    std::optional<std::string> status;
    std::optional<std::int64_t> position;
    std::optional<std::vector<std::string>> tags;
    std::optional<std::string> parentUid; // creation only
};

struct TaskPageResult
{
    std::vector<Json> items;
    std::int64_t total = 0;
};

struct TaskChange
{
    Json task;
    std::string previousStatus;
};

class TasksStore
{
public:
    explicit TasksStore(Database& database);

    // Top-level tasks, position ascending then newest first; status empty means every status.
    TaskPageResult list(std::int64_t userId, const std::string& status, std::int64_t limit,
                        std::int64_t offset);
    // Test quirks of list(): every page read from offset 0, as a server that does not page
    // would; and after the next page is read, its first `count` tasks deleted, as another
    // device might between two pages.
    void setIgnoreOffset(bool ignore);
    void deleteAfterNextPage(std::int64_t count);
    // The task with its subtasks under "subtasks", or nothing.
    std::optional<Json> detail(std::int64_t userId, const std::string& uid);
    // Throws ApiError 422 for an unknown list or parent. A key the account used before
    // gives the task that create made, while it exists; the flag tells whether this
    // call created one.
    std::pair<Json, bool> create(std::int64_t userId, const TaskFields& fields,
                                 const std::string& idempotencyKey = {});
    // Nothing when the task does not exist; throws ApiError 422 for an unknown list.
    std::optional<TaskChange> update(std::int64_t userId, const std::string& uid,
                                     const TaskFields& fields);
    // False when the task does not exist; its subtasks go with it.
    bool remove(std::int64_t userId, const std::string& uid);

    std::vector<Json> lists(std::int64_t userId);
    Json createList(std::int64_t userId, const std::string& name,
                    const std::optional<std::string>& color,
                    const std::optional<std::string>& icon);
    std::optional<Json> updateList(std::int64_t userId, const std::string& uid,
                                   const std::optional<std::string>& name,
                                   const std::optional<std::optional<std::string>>& color);

    // Forgets every task, list, tag and idempotency key of every account, and the quirks.
    void clear();

private:
    std::optional<std::int64_t> _taskId(std::int64_t userId, const std::string& uid);
    Json _taskJson(std::int64_t taskId);
    Json _listJson(std::int64_t listId);
    std::vector<Json> _subtasks(std::int64_t taskId);
    void _requireList(std::int64_t userId, const std::optional<std::string>& listUid);
    void _setTags(std::int64_t userId, std::int64_t taskId, const std::vector<std::string>& names);
    std::int64_t _tagId(std::int64_t userId, const std::string& name);

    Json _create(std::int64_t userId, const TaskFields& fields);
    void _remove(std::int64_t taskId);

    std::mutex _mutex;
    Database& _database;
    IdempotencyKeys _createKeys;
    bool _ignoreOffset = false;
    std::int64_t _deleteAfterNextPage = 0;
};

} // namespace ketravo::devserver
