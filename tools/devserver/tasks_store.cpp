/*
 * Keeps accounts' tasks, lists and tags in SQL tables and turns the rows into JSON. Each public
 * operation takes the one mutex and then works through the underscore helpers, which expect it
 * held and don't lock again, since a std::mutex can't be taken twice by one thread. Callers name
 * things by account and uid; these are first resolved to a row id, and the helpers work on ids
 * from there. Writes end by reading the row back through the same JSON builders that reads use, so
 * both answer in one shape.
 */
#include "tasks_store.h"

#include "password_hash.h"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

namespace ketravo::devserver {

namespace {

// An SQL expression, spliced into statement text rather than bound, as a bound value would be
// stored as plain text. It yields UTC with milliseconds.
constexpr const char* nowSql = "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";

// Colours the server gives tags, in turn.
constexpr std::array<const char*, 6> tagPalette{"#F87171", "#FBBF24", "#34D399",
                                                "#60A5FA", "#A78BFA", "#F472B6"};

// Lays random hex digits out as a version 4 UUID, grouped 8-4-4-4-12.
std::string newUid()
{
    std::string hex = randomHex(16);
    // The digit at index 12 opens the third group and gives the UUID version.
    hex[12] = '4';
    // The variant digit must be 8, 9, a or b. The character code picks it: '0' is 48, 48 % 4 is 0,
    // giving '8'; 'a' is 97, 97 % 4 is 1, giving '9'.
    hex[16] = "89ab"[hex[16] % 4];
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// Levels outside 1 to 3 all read as the lowest: 2 gives "P2", while 0, 4 and 9 give "P4".
// priorityColor falls back the same way, so label and colour agree.
std::string priorityLabel(std::int64_t level)
{
    return level >= 1 && level <= 3 ? "P" + std::to_string(level) : "P4";
}

std::string priorityColor(std::int64_t level)
{
    switch (level) {
    case 1:
        return "#F87171";
    case 2:
        return "#FB923C";
    case 3:
        return "#60A5FA";
    default:
        return "#94A3B8";
    }
}

Json optionalJson(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

using SqlValue = std::variant<std::monostate, std::string, std::int64_t>;

// An empty optional becomes the monostate alternative, which bindValue writes as SQL NULL.
SqlValue sqlValue(const std::optional<std::string>& text)
{
    return text ? SqlValue(*text) : SqlValue();
}

void bindValue(Statement& statement, int index, const SqlValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value)) {
        statement.bind(index, *text);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        statement.bind(index, *number);
    } else {
        statement.bindNull(index);
    }
}

} // namespace

// Only a reference is kept, so the database must outlive the store.
TasksStore::TasksStore(Database& database)
    : _database(database)
{}

// Counts and reads under one lock, so the total and the page describe the same moment. The status
// is bound twice: once to test for the empty string, which switches the filter off, and once to
// compare.
TaskPageResult TasksStore::list(std::int64_t userId, const std::string& status, std::int64_t limit,
                                std::int64_t offset)
{
    const std::lock_guard lock(_mutex);
    constexpr const char* filter =
        " FROM tasks WHERE user_id = ? AND parent_id IS NULL AND (? = '' OR status = ?)";
    TaskPageResult page;
    // Counted before the deletion quirk runs, so the total still includes the tasks that this call
    // goes on to delete.
    Statement count = _database.prepare(std::string("SELECT COUNT(*)") + filter);
    count.bind(1, userId).bind(2, status).bind(3, status);
    count.step();
    page.total = count.integer(0);
    // The id settles ties in position and creation time. Without it tied tasks could change places
    // between queries, and a client would see one twice or miss one across pages.
    Statement rows = _database.prepare(std::string("SELECT id") + filter +
                                       " ORDER BY position ASC, created_at DESC, id DESC"
                                       " LIMIT ? OFFSET ?");
    rows.bind(1, userId).bind(2, status).bind(3, status).bind(4, limit).bind(
        5, _ignoreOffset ? 0 : offset);
    // The ids are collected first, and each task is then built by queries of its own.
    std::vector<std::int64_t> ids;
    while (rows.step()) {
        ids.push_back(rows.integer(0));
    }
    for (const std::int64_t id : ids) {
        page.items.push_back(_taskJson(id));
    }
    // The JSON is already built, so the page still shows the tasks deleted here. At most the page
    // itself goes: a count of 5 on a page of 3 deletes 3.
    for (std::size_t i = 0; i < ids.size() && std::int64_t(i) < _deleteAfterNextPage; ++i) {
        _remove(ids[i]);
    }
    // Cleared even when the page held fewer tasks than asked for, so the quirk touches one page
    // and nothing carries over.
    _deleteAfterNextPage = 0;
    return page;
}

void TasksStore::setIgnoreOffset(bool ignore)
{
    const std::lock_guard lock(_mutex);
    _ignoreOffset = ignore;
}

// A later call replaces the pending count rather than adding to it, and the next list() of
// whichever account uses it up.
void TasksStore::deleteAfterNextPage(std::int64_t count)
{
    const std::lock_guard lock(_mutex);
    _deleteAfterNextPage = count;
}

// Subtasks come one level deep: each carries its own "subtask_count" but no "subtasks" member.
std::optional<Json> TasksStore::detail(std::int64_t userId, const std::string& uid)
{
    const std::lock_guard lock(_mutex);
    const std::optional<std::int64_t> id = _taskId(userId, uid);
    if (!id) {
        return std::nullopt;
    }
    Json task = _taskJson(*id);
    task["subtasks"] = _subtasks(*id);
    return task;
}

// Both callbacks fill the same local task, whichever path is taken. The lock spans the key lookup
// and the insert, so two requests with one key can't both create a task.
std::pair<Json, bool> TasksStore::create(std::int64_t userId, const TaskFields& fields,
                                         const std::string& idempotencyKey)
{
    const std::lock_guard lock(_mutex);
    Json task;
    const bool created = _createKeys
                             .once(
                                 userId, idempotencyKey,
                                 [&](const std::string& uid) {
                                     // Looks up the task an earlier create made under this key.
                                     // Returning false reports that it has been deleted since.
                                     const std::optional<std::int64_t> id = _taskId(userId, uid);
                                     if (id) {
                                         task = _taskJson(*id);
                                     }
                                     return id.has_value();
                                 },
                                 [&] {
                                     task = _create(userId, fields);
                                     return task.at("uid").get<std::string>();
                                 })
                             .second;
    return {std::move(task), created};
}

// The list and parent are checked before the first insert, so a rejected create leaves no task or
// tag behind. The status in the fields isn't read: a new task starts as 'open'.
Json TasksStore::_create(std::int64_t userId, const TaskFields& fields)
{
    // On creation a missing member and a JSON null mean the same, so the two optional levels fold
    // into one.
    const std::optional<std::string> listUid = fields.listUid.value_or(std::nullopt);
    _requireList(userId, listUid);
    std::optional<std::int64_t> parentId;
    if (fields.parentUid) {
        parentId = _taskId(userId, *fields.parentUid);
        if (!parentId) {
            throw ApiError(422, "validation_error", "The parent task does not exist.",
                           Json{{"field", "parent_uid"}});
        }
    }
    // One below the account's lowest position, subtasks included: with a lowest of -3 the new task
    // gets -4. An account without tasks yields NULL, taken as 0, so its first task gets -1. A
    // position given in the request wins.
    Statement top =
        _database.prepare("SELECT COALESCE(MIN(position), 0) - 1 FROM tasks WHERE user_id = ?");
    top.bind(1, userId);
    top.step();
    const std::int64_t position = fields.position.value_or(top.integer(0));

    // A null list uid needs no case of its own: comparing with NULL matches no row, so the
    // subquery gives NULL and the task has no list.
    Statement insert = _database.prepare(
        "INSERT INTO tasks (uid, user_id, parent_id, list_id, title, notes, priority, status,"
        " due_date, due_time, position)"
        " VALUES (?, ?, ?, (SELECT id FROM task_lists WHERE user_id = ? AND uid = ?), ?, ?, ?,"
        " 'open', ?, ?, ?) RETURNING id");
    insert.bind(1, newUid()).bind(2, userId);
    bindValue(insert, 3, parentId ? SqlValue(*parentId) : SqlValue());
    insert.bind(4, userId);
    bindValue(insert, 5, sqlValue(listUid));
    insert.bind(6, fields.title.value_or(""));
    bindValue(insert, 7, sqlValue(fields.notes.value_or(std::nullopt)));
    insert.bind(8, fields.priority.value_or(4));
    bindValue(insert, 9, sqlValue(fields.dueDate.value_or(std::nullopt)));
    bindValue(insert, 10, sqlValue(fields.dueTime.value_or(std::nullopt)));
    insert.bind(11, position);
    insert.step();
    // The id is read while the statement stands on its RETURNING row; run() comes afterwards,
    // before the tag queries start.
    const std::int64_t id = insert.integer(0);
    insert.run();
    _setTags(userId, id, fields.tags.value_or(std::vector<std::string>()));
    return _taskJson(id);
}

// Only members present in the fields are written. For the nullable ones an outer empty optional
// leaves the column alone, while an inner one sets it to NULL.
std::optional<TaskChange> TasksStore::update(std::int64_t userId, const std::string& uid,
                                             const TaskFields& fields)
{
    const std::lock_guard lock(_mutex);
    const std::optional<std::int64_t> id = _taskId(userId, uid);
    if (!id) {
        return std::nullopt;
    }
    // Read before the write, as the caller needs the old status to tell a completion or reopening
    // from a plain edit.
    Statement current = _database.prepare("SELECT status FROM tasks WHERE id = ?");
    current.bind(1, *id);
    current.step();
    TaskChange change{Json(), current.text(0)};

    // Pairs an SQL fragment with the value for its placeholder. The order matters, as the text and
    // the bindings are both produced by walking this vector.
    std::vector<std::pair<std::string, SqlValue>> assignments;
    if (fields.title) {
        assignments.emplace_back("title = ?", *fields.title);
    }
    if (fields.notes) {
        assignments.emplace_back("notes = ?", sqlValue(*fields.notes));
    }
    if (fields.priority) {
        assignments.emplace_back("priority = ?", *fields.priority);
    }
    if (fields.dueDate) {
        assignments.emplace_back("due_date = ?", sqlValue(*fields.dueDate));
    }
    if (fields.dueTime) {
        assignments.emplace_back("due_time = ?", sqlValue(*fields.dueTime));
    }
    // An unknown list throws here, before anything is written. The account id is put into the text
    // as a number because each fragment has room for one bound value.
    if (fields.listUid) {
        _requireList(userId, *fields.listUid);
        assignments.emplace_back("list_id = (SELECT id FROM task_lists WHERE user_id = " +
                                     std::to_string(userId) + " AND uid = ?)",
                                 sqlValue(*fields.listUid));
    }
    if (fields.position) {
        assignments.emplace_back("position = ?", *fields.position);
    }
    // Sending the current status again changes nothing, so a task completed twice keeps its first
    // completion time. Any change to a status other than "completed" clears that time.
    if (fields.status && *fields.status != change.previousStatus) {
        assignments.emplace_back("status = ?", *fields.status);
        assignments.emplace_back(*fields.status == "completed"
                                     ? std::string("completed_at = ") + nowSql
                                     : std::string("completed_at = NULL"),
                                 SqlValue());
    }
    // Every fragment ends in a comma, and updated_at closes the list, which keeps the SQL valid
    // even with no fragments. A new title plus completion gives "title = ?, status = ?,
    // completed_at = ..., updated_at = ... WHERE id = ?".
    std::string sql = "UPDATE tasks SET ";
    for (const auto& [assignment, value] : assignments) {
        sql += assignment + ", ";
    }
    sql += std::string("updated_at = ") + nowSql + " WHERE id = ?";
    Statement statement = _database.prepare(sql);
    int index = 1;
    // Fragments without a placeholder must not use up an index. In the title and completion case,
    // title is 1, status is 2, completed_at is skipped and the id is 3.
    for (const auto& [assignment, value] : assignments) {
        if (assignment.find('?') != std::string::npos) {
            bindValue(statement, index++, value);
        }
    }
    statement.bind(index, *id);
    statement.run();
    // An empty list strips the task of its tags; a missing one keeps them.
    if (fields.tags) {
        _setTags(userId, *id, *fields.tags);
    }
    change.task = _taskJson(*id);
    return change;
}

bool TasksStore::remove(std::int64_t userId, const std::string& uid)
{
    const std::lock_guard lock(_mutex);
    const std::optional<std::int64_t> id = _taskId(userId, uid);
    if (!id) {
        return false;
    }
    _remove(*id);
    return true;
}

// The links go first, because finding those of the subtasks needs the task rows still in place.
// Both statements take the id twice, so one pair of bindings serves either.
void TasksStore::_remove(std::int64_t taskId)
{
    for (const char* sql : {"DELETE FROM task_tag_links WHERE task_id IN"
                            " (SELECT id FROM tasks WHERE id = ? OR parent_id = ?)",
                            "DELETE FROM tasks WHERE id = ?1 OR parent_id = ?2"}) {
        Statement statement = _database.prepare(sql);
        statement.bind(1, taskId).bind(2, taskId);
        statement.run();
    }
}

std::vector<Json> TasksStore::lists(std::int64_t userId)
{
    const std::lock_guard lock(_mutex);
    Statement rows = _database.prepare(
        "SELECT id FROM task_lists WHERE user_id = ? ORDER BY position ASC, id ASC");
    rows.bind(1, userId);
    std::vector<std::int64_t> ids;
    while (rows.step()) {
        ids.push_back(rows.integer(0));
    }
    std::vector<Json> lists;
    for (const std::int64_t id : ids) {
        lists.push_back(_listJson(id));
    }
    return lists;
}

// A new list goes last, unlike a new task: the first gets position 0, the next one above the
// highest. The subquery reuses parameter 2, the account id, so no sixth value is bound.
Json TasksStore::createList(std::int64_t userId, const std::string& name,
                            const std::optional<std::string>& color,
                            const std::optional<std::string>& icon)
{
    const std::lock_guard lock(_mutex);
    Statement insert = _database.prepare(
        "INSERT INTO task_lists (uid, user_id, name, color, icon, position) VALUES (?, ?, ?, ?, ?,"
        " (SELECT COALESCE(MAX(position), -1) + 1 FROM task_lists WHERE user_id = ?2))"
        " RETURNING id");
    insert.bind(1, newUid()).bind(2, userId).bind(3, name);
    bindValue(insert, 4, sqlValue(color));
    bindValue(insert, 5, sqlValue(icon));
    insert.step();
    const std::int64_t id = insert.integer(0);
    insert.run();
    return _listJson(id);
}

// Name and colour are written separately, each only if given; with neither, the list is answered
// unchanged. An inner empty colour clears the column.
std::optional<Json> TasksStore::updateList(std::int64_t userId, const std::string& uid,
                                           const std::optional<std::string>& name,
                                           const std::optional<std::optional<std::string>>& color)
{
    const std::lock_guard lock(_mutex);
    Statement find = _database.prepare("SELECT id FROM task_lists WHERE user_id = ? AND uid = ?");
    find.bind(1, userId).bind(2, uid);
    if (!find.step()) {
        return std::nullopt;
    }
    const std::int64_t id = find.integer(0);
    if (name) {
        Statement statement = _database.prepare("UPDATE task_lists SET name = ? WHERE id = ?");
        statement.bind(1, *name).bind(2, id);
        statement.run();
    }
    if (color) {
        Statement statement = _database.prepare("UPDATE task_lists SET color = ? WHERE id = ?");
        bindValue(statement, 1, sqlValue(*color));
        statement.bind(2, id);
        statement.run();
    }
    return _listJson(id);
}

// Rows that refer to others go before the rows they refer to: links, then tasks, then tags and
// lists. The create keys go too, since they name tasks that no longer exist.
void TasksStore::clear()
{
    const std::lock_guard lock(_mutex);
    for (const char* sql : {"DELETE FROM task_tag_links", "DELETE FROM tasks",
                            "DELETE FROM task_tags", "DELETE FROM task_lists"}) {
        _database.prepare(sql).run();
    }
    _createKeys.clear();
    _ignoreOffset = false;
    _deleteAfterNextPage = 0;
}

// Matching on the account as well makes another account's uid look just like one that doesn't
// exist.
std::optional<std::int64_t> TasksStore::_taskId(std::int64_t userId, const std::string& uid)
{
    Statement find = _database.prepare("SELECT id FROM tasks WHERE user_id = ? AND uid = ?");
    find.bind(1, userId).bind(2, uid);
    return find.step() ? std::optional(find.integer(0)) : std::nullopt;
}

// Expects the id of an existing row, as the result of step() isn't checked. The left joins keep
// tasks that have no list or parent, whose members then become null.
Json TasksStore::_taskJson(std::int64_t taskId)
{
    Statement row = _database.prepare(
        "SELECT t.uid, t.title, t.notes, t.priority, t.status, t.due_date, t.due_time,"
        " t.completed_at, l.uid, l.name, t.position, t.created_at, t.updated_at, p.uid,"
        " (SELECT COUNT(*) FROM tasks s WHERE s.parent_id = t.id)"
        " FROM tasks t LEFT JOIN task_lists l ON l.id = t.list_id"
        " LEFT JOIN tasks p ON p.id = t.parent_id WHERE t.id = ?");
    row.bind(1, taskId);
    row.step();
    // Column numbers follow the SELECT, not the order of the JSON members: the parent uid is 13
    // and the subtask count 14. A column added in the middle shifts all later numbers.
    const std::int64_t priority = row.integer(3);
    Json task{{"uid", row.text(0)},
              {"title", row.text(1)},
              {"notes", optionalJson(row.optionalText(2))},
              {"priority", priority},
              {"priority_label", priorityLabel(priority)},
              {"priority_color", priorityColor(priority)},
              {"status", row.text(4)},
              {"due_date", optionalJson(row.optionalText(5))},
              {"due_time", optionalJson(row.optionalText(6))},
              {"completed_at", optionalJson(row.optionalText(7))},
              {"list_uid", optionalJson(row.optionalText(8))},
              {"list_name", optionalJson(row.optionalText(9))},
              {"position", row.integer(10)},
              {"tags", Json::array()},
              {"subtask_count", row.integer(14)},
              {"parent_uid", optionalJson(row.optionalText(13))},
              {"created_at", row.text(11)},
              {"updated_at", row.text(12)}};
    Statement tags = _database.prepare("SELECT g.uid, g.name, g.color FROM task_tag_links k"
                                       " JOIN task_tags g ON g.id = k.tag_id WHERE k.task_id = ?"
                                       " ORDER BY k.ordinal");
    tags.bind(1, taskId);
    while (tags.step()) {
        task["tags"].push_back(
            Json{{"uid", tags.text(0)}, {"name", tags.text(1)}, {"color", tags.text(2)}});
    }
    return task;
}

// The open count takes in subtasks assigned to the list, so it can exceed the number of top-level
// tasks that list() shows for it. As in _taskJson, the row must exist.
Json TasksStore::_listJson(std::int64_t listId)
{
    Statement row = _database.prepare(
        "SELECT l.uid, l.name, l.color, l.icon, l.position,"
        " (SELECT COUNT(*) FROM tasks t WHERE t.list_id = l.id AND t.status = 'open')"
        " FROM task_lists l WHERE l.id = ?");
    row.bind(1, listId);
    row.step();
    return Json{{"uid", row.text(0)},
                {"name", row.text(1)},
                {"color", optionalJson(row.optionalText(2))},
                {"icon", optionalJson(row.optionalText(3))},
                {"position", row.integer(4)},
                {"open_task_count", row.integer(5)}};
}

std::vector<Json> TasksStore::_subtasks(std::int64_t taskId)
{
    Statement rows = _database.prepare(
        "SELECT id FROM tasks WHERE parent_id = ? ORDER BY position ASC, created_at DESC");
    rows.bind(1, taskId);
    std::vector<std::int64_t> ids;
    while (rows.step()) {
        ids.push_back(rows.integer(0));
    }
    std::vector<Json> subtasks;
    for (const std::int64_t id : ids) {
        subtasks.push_back(_taskJson(id));
    }
    return subtasks;
}

// No list at all is valid and passes; a list of another account is refused like an unknown one.
void TasksStore::_requireList(std::int64_t userId, const std::optional<std::string>& listUid)
{
    if (!listUid) {
        return;
    }
    Statement find = _database.prepare("SELECT 1 FROM task_lists WHERE user_id = ? AND uid = ?");
    find.bind(1, userId).bind(2, *listUid);
    if (!find.step()) {
        throw ApiError(422, "validation_error", "The task list does not exist.",
                       Json{{"field", "list_uid"}});
    }
}

// Replaces the whole set of links rather than merging. Repeated names are dropped by tag id, and
// the ordinal counts only links made: "home", "work", "home" stores home as 0 and work as 1, which
// is the order _taskJson returns.
void TasksStore::_setTags(std::int64_t userId, std::int64_t taskId,
                          const std::vector<std::string>& names)
{
    Statement clear = _database.prepare("DELETE FROM task_tag_links WHERE task_id = ?");
    clear.bind(1, taskId);
    clear.run();
    std::vector<std::int64_t> linked;
    for (const std::string& name : names) {
        const std::int64_t tagId = _tagId(userId, name);
        if (std::find(linked.begin(), linked.end(), tagId) != linked.end()) {
            continue;
        }
        Statement link = _database.prepare(
            "INSERT INTO task_tag_links (task_id, tag_id, ordinal) VALUES (?, ?, ?)");
        link.bind(1, taskId).bind(2, tagId).bind(3, static_cast<std::int64_t>(linked.size()));
        link.run();
        linked.push_back(tagId);
    }
}

// Finds the account's tag of this name or creates it. Dropping a tag from a task removes only the
// link, so the tag keeps its uid and colour for later use.
std::int64_t TasksStore::_tagId(std::int64_t userId, const std::string& name)
{
    Statement find = _database.prepare("SELECT id FROM task_tags WHERE user_id = ? AND name = ?");
    find.bind(1, userId).bind(2, name);
    if (find.step()) {
        return find.integer(0);
    }
    Statement count = _database.prepare("SELECT COUNT(*) FROM task_tags WHERE user_id = ?");
    count.bind(1, userId);
    count.step();
    // The number of tags the account already has picks the colour: the first tag takes entry 0,
    // the sixth entry 5, and the seventh starts again at 0.
    const auto colour = tagPalette[static_cast<std::size_t>(count.integer(0)) % tagPalette.size()];
    Statement insert = _database.prepare(
        "INSERT INTO task_tags (uid, user_id, name, color) VALUES (?, ?, ?, ?) RETURNING id");
    insert.bind(1, newUid()).bind(2, userId).bind(3, name).bind(4, std::string_view(colour));
    insert.step();
    const std::int64_t id = insert.integer(0);
    insert.run();
    return id;
}

} // namespace ketravo::devserver
