/*
 * Keeps tasks in the local database and brings them in line with the server through queued jobs. A
 * local edit is written as pendingPush and followed by a push job; the push reads the row afresh,
 * sends it and writes the answer back. Pulls and server events merge the other way, matching rows
 * by server uid, and all server copies pass through writeServerTask. Coroutines that use members
 * again after a wait check a lifetime watch first. Checks that decide on a merge share a
 * transaction with their write, so a local edit cannot fall between them.
 */
#include "tasks/tasks_repository.h"

#include "api/api_error.h"
#include "api/unless_not_found.h"
#include "data/rows_watch.h"
#include "sync/job_payload.h"
#include "tasks/models/task_priority.h"
#include "tasks/task_server_write.h"
#include "tasks/tasks_log.h"

#include <QDebug>
#include <QUuid>
#include <stdexcept>

namespace ketravo {

namespace {

// How long a row just created or deleted is spared when a pull removes what the server no longer
// lists.
constexpr qint64 deletionGraceSeconds = 30;

std::string compact(const Json& json)
{
    return json.dump();
}

// Tags set here have just a name; the uid and colour arrive when a server copy replaces the
// column. No names give "[]".
QString tagsJsonOfNames(const QStringList& names)
{
    Json tags = Json::array();
    for (const QString& name : names) {
        tags.push_back(Json{{"name", name.toStdString()}});
    }
    return QString::fromStdString(compact(tags));
}

// The level is stored as given while label and colour follow the mapped priority: level 7 is kept
// as 7 but shown as "P4" in the colour of low.
void setPriority(TasksCompanion& values, qint64 level)
{
    const TaskPriority priority = taskPriorityFromLevel(level);
    values.priority = level;
    values.priorityLabel = priorityLabel(priority);
    values.priorityColor = priorityColorText(priority);
}

// A null and an empty server uid both mean that the server does not know the task yet.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

// The row holding the uid, read inside a transaction; more than one is an error.
std::optional<Task> rowOfRemoteUid(DatabaseSession& session, const QString& uid)
{
    // Two rows are enough to detect a duplicate, so the query reads no more than that.
    const std::vector<Task> rows =
        session.select(Query<TasksTable>().where(TasksTable::remoteUid == uid).limit(2));
    if (rows.size() > 1) {
        throw std::runtime_error("more than one task row holds the server uid " +
                                 uid.toStdString());
    }
    return rows.empty() ? std::nullopt : std::optional(rows.front());
}

// Finds tasks made here whose server uid is not known yet. An event about an unknown uid may be
// the server announcing one of these, so the event code asks this before it adds a row.
Query<TasksTable> pendingLocalCreate()
{
    return Query<TasksTable>().where(
        TasksTable::syncState == TaskSyncState::pendingPush &&
        (TasksTable::remoteUid.isNull() || TasksTable::remoteUid == QString()) &&
        TasksTable::deletedAt.isNull());
}

} // namespace

// Members are initialised in declaration order, so _now has to be declared before _taskLists: the
// clock must be copied before the parameter is moved from.
TasksRepository::TasksRepository(HttpTasksApi& api, AppDatabase& database, JobQueue& queue,
                                 Clock now)
    : _api(api)
    , _db(database)
    , _queue(queue)
    , _now(now)
    , _taskLists(api, database, queue, std::move(now), "TasksRepository")
{}

// Local writes

QCoro::Task<Task> TasksRepository::createTask(QString title, NewTask details)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const QDateTime now = _now();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    TasksCompanion values = TasksCompanion::insert(id, title, TaskSyncState::pendingPush);
    values.notes = details.notes;
    setPriority(values, details.priority);
    values.status = QStringLiteral("open");
    values.dueDate = details.dueDate;
    values.listUid = details.listUid;
    values.listName = details.listName;
    values.tagsJson = tagsJsonOfNames(details.tags);
    values.createdAt = now;
    values.updatedAt = now;
    QCoro::Task<void> inserting = _db.transaction([values](DatabaseSession& session) mutable {
        // The new task goes above all others: with a lowest position of -3 it gets -4, in an empty
        // table -1. Completed and deleted rows count too. Reading and inserting in one transaction
        // keeps two creates from taking the same place.
        const std::optional<Task> top =
            session.selectOne(Query<TasksTable>().orderBy(TasksTable::position));
        values.position = (top ? top->position : 0) - 1;
        session.insert(values);
    });
    co_await std::move(inserting);
    alive.check();
    const Json payload = TaskJobPayload{id}.toJson();
    // Queued after the row is committed, so the job finds it. If this step is not reached, the row
    // is still pendingPush and resyncPending can queue it later.
    co_await _queue.enqueue(JobType::pushTask, payload);
    alive.check();
    // Read back so that the caller gets the row as stored, with the position chosen inside the
    // transaction.
    std::optional<Task> row = co_await taskById(id);
    if (!row) {
        throw std::runtime_error("the new task " + id.toStdString() + " was not stored");
    }
    co_return std::move(*row);
}

QCoro::Task<void> TasksRepository::updateTask(QString id, TaskChanges changes)
{
    // Columns not assigned here are left alone by the update, so an unset member of the changes
    // means "keep", not "clear".
    TasksCompanion values;
    if (changes.title) {
        values.title = *changes.title;
    }
    if (changes.notes) {
        values.notes = changes.notes;
    }
    if (changes.priority) {
        setPriority(values, *changes.priority);
    }
    if (changes.clearDueDate) {
        // An empty optional writes null to the column, which is different from not assigning it.
        // The clear flag wins over a date given with it.
        values.dueDate = std::optional<QDateTime>();
    } else if (changes.dueDate) {
        values.dueDate = changes.dueDate;
    }
    if (changes.listUid) {
        values.listUid = changes.listUid;
    }
    if (changes.listName) {
        values.listName = changes.listName;
    }
    if (changes.tags) {
        values.tagsJson = tagsJsonOfNames(*changes.tags);
    }
    co_await _changeAndPush(id, values);
}

QCoro::Task<void> TasksRepository::completeTask(QString id)
{
    TasksCompanion values;
    values.status = QStringLiteral("completed");
    // This time stays local, since the update body has no member for it; the server's own value
    // replaces it when the full answer is written.
    values.completedAt = std::optional(_now());
    co_await _changeAndPush(id, values);
}

// Marks the row and keeps it, so that restoreTask can undo the deletion. The push job then deletes
// the task on the server, and a later pull removes the row.
QCoro::Task<void> TasksRepository::deleteTask(QString id)
{
    TasksCompanion values;
    values.deletedAt = std::optional(_now());
    co_await _changeAndPush(id, values);
}

// If the deletion has already reached the server, the push of this change finds the task gone and
// creates it again.
QCoro::Task<void> TasksRepository::restoreTask(QString id)
{
    TasksCompanion values;
    values.deletedAt = std::optional<QDateTime>();
    co_await _changeAndPush(id, values);
}

// The pin is not sent: neither the state nor the update time changes and no job is queued.
QCoro::Task<void> TasksRepository::setPinned(QString id, bool pinned)
{
    TasksCompanion values;
    values.pinned = pinned;
    QCoro::Task<qint64> updating = _db.update(TasksTable::id == id, values);
    co_await std::move(updating);
}

// The common end of the edits that must reach the server. The change and the pendingPush mark go
// into one update, so no merge can see the edit on a row that still counts as synced. An unknown
// id changes no row, and its push job then ends without sending anything.
QCoro::Task<void> TasksRepository::_changeAndPush(QString id, TasksCompanion changes)
{
    const Lifetime::Watch alive = _lifetime.watch();
    changes.updatedAt = _now();
    changes.syncState = TaskSyncState::pendingPush;
    QCoro::Task<qint64> updating = _db.update(TasksTable::id == id, changes);
    co_await std::move(updating);
    alive.check();
    const Json payload = TaskJobPayload{id}.toJson();
    co_await _queue.enqueue(JobType::pushTask, payload);
}

QCoro::Task<void> TasksRepository::reorder(QStringList ids)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const QDateTime now = _now();
    QCoro::Task<void> renumbering = _db.transaction([ids, now](DatabaseSession& session) {
        for (qsizetype index = 0; index < ids.size(); ++index) {
            TasksCompanion values;
            // Places are counted from 0 in the given order: for ids c, a, b they are 0, 1, 2.
            // Tasks not named keep their old position.
            values.position = qint64(index);
            values.updatedAt = now;
            values.syncState = TaskSyncState::pendingPush;
            session.update(TasksTable::id == ids[index], values);
        }
    });
    co_await std::move(renumbering);
    for (const QString& id : ids) {
        alive.check();
        // The reorder flag makes the push include the position, which ordinary edits leave out.
        const Json payload = TaskJobPayload{.taskId = id, .reorder = true}.toJson();
        co_await _queue.enqueue(JobType::pushTask, payload);
    }
}

QCoro::Task<TaskList> TasksRepository::createTaskList(QString name)
{
    return _taskLists.create(std::move(name));
}

QCoro::Task<void> TasksRepository::renameTaskList(QString id, QString name)
{
    return _taskLists.rename(std::move(id), std::move(name));
}

// Reads and streams

QCoro::Task<std::optional<Task>> TasksRepository::taskById(QString id)
{
    return _db.selectOne(Query<TasksTable>().where(TasksTable::id == id));
}

QCoro::Task<std::optional<TaskList>> TasksRepository::taskListById(QString id)
{
    return _taskLists.byId(std::move(id));
}

QCoro::Task<std::optional<Task>> TasksRepository::taskByRemoteUid(QString uid)
{
    return _db.run([uid](DatabaseSession& session) { return rowOfRemoteUid(session, uid); });
}

std::unique_ptr<ChangeStream<std::optional<Task>>> TasksRepository::watchTask(QString id)
{
    const Query<TasksTable> query = Query<TasksTable>().where(TasksTable::id == id);
    return std::make_unique<TableWatch<std::optional<Task>>>(
        _db, TableId::tasks,
        [query](DatabaseSession& session) { return session.selectOne(query); });
}

// Lower positions come first, so a new task, which is placed below the lowest number, appears at
// the top.
std::unique_ptr<ChangeStream<RowList<Task>>> TasksRepository::watchActiveTasks()
{
    // The id settles ties, so that rows with the same place and second keep their order.
    const Query<TasksTable> query =
        Query<TasksTable>()
            .where(TasksTable::deletedAt.isNull() && TasksTable::status == QStringLiteral("open"))
            .orderBy(TasksTable::position)
            .orderBy(TasksTable::createdAt, SortOrder::descending)
            .orderBy(TasksTable::id);
    return std::make_unique<RowsWatch<TasksTable>>(_db, query);
}

std::unique_ptr<ChangeStream<qint64>> TasksRepository::watchOpenTaskCount()
{
    // The same filter as in watchActiveTasks; change both together or the count will no longer
    // match the list.
    const Query<TasksTable> query = Query<TasksTable>().where(
        TasksTable::deletedAt.isNull() && TasksTable::status == QStringLiteral("open"));
    return std::make_unique<TableWatch<qint64>>(
        _db, TableId::tasks, [query](DatabaseSession& session) { return session.count(query); });
}

std::unique_ptr<ChangeStream<std::vector<TaskList>>> TasksRepository::watchTaskLists()
{
    return _taskLists.watchAll();
}

// Job handlers

QCoro::Task<void> TasksRepository::handlePushJob(SyncJob job)
{
    // This is not a coroutine, so an error while reading the payload is thrown by the call itself,
    // before there is a task to await.
    TaskJobPayload payload = readJobPayload<TaskJobPayload>(job);
    return pushTask(std::move(payload.taskId), payload.reorder);
}

QCoro::Task<void> TasksRepository::handlePullJob(SyncJob)
{
    co_await pullTasks();
}

QCoro::Task<void> TasksRepository::handlePushTaskListJob(SyncJob job)
{
    return _taskLists.handlePushJob(std::move(job));
}

QCoro::Task<void> TasksRepository::handlePullTaskListsJob(SyncJob job)
{
    return _taskLists.handlePullJob(std::move(job));
}

// Push

QCoro::Task<void> TasksRepository::pushTask(QString id, bool sendPosition)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<Task> row = co_await taskById(id);
    alive.check();
    // The row can be gone by the time the job runs, for instance after a pull removed it; there is
    // nothing left to send.
    if (!row) {
        co_return;
    }
    // A deleted task sends no body. Without a server uid there is nothing to delete remotely, and
    // the row is just marked. It stays in the table either way, so an undo still finds it.
    if (row->deletedAt) {
        if (hasText(row->remoteUid)) {
            // A task the server no longer has is deleted as asked.
            QCoro::Task<void> deleting = unlessNotFound(_api.deleteTask(*row->remoteUid));
            co_await std::move(deleting);
            alive.check();
        }
        TasksCompanion values;
        values.syncState = TaskSyncState::synced;
        QCoro::Task<qint64> marking = _db.update(TasksTable::id == id, values);
        co_await std::move(marking);
        co_return;
    }
    // Stays empty when the task has no server uid or the update found it missing; either case
    // leads to the create below.
    std::optional<TaskDto> answer;
    if (hasText(row->remoteUid)) {
        const QString remoteUid = *row->remoteUid;
        TaskUpdateDto body = _toUpdate(*row);
        if (sendPosition) {
            // Taken from the row read at the start, like the rest of the body.
            body.position = row->position;
        }
        QCoro::Task<std::optional<TaskDto>> updating = unlessNotFound(_api.update(remoteUid, body));
        answer = co_await std::move(updating);
        alive.check();
        // The server deleted a task that lives on here (its deletion undone after it was
        // pushed, or an edit here racing a delete elsewhere): it is made again below.
        if (!answer) {
            qCInfo(tasksRepositoryLog).noquote()
                << QStringLiteral("[TasksRepository] server no longer has %1; creating it "
                                  "again for %2")
                       .arg(remoteUid, id);
            // Forgetting the uid before the create matters if the create fails: the next push then
            // goes straight to creating, and the row counts as a pending local create again.
            TasksCompanion forget;
            forget.remoteUid = std::optional<QString>();
            QCoro::Task<qint64> forgetting = _db.update(TasksTable::id == id, forget);
            co_await std::move(forgetting);
            alive.check();
        }
    }
    if (!answer) {
        TaskCreateDto body = _toCreate(*row);
        // The local id is the same on each attempt, so a server that honours the key recognises a
        // repeated create.
        body.idempotencyKey = id;
        // Kept aside so that the lifetime check runs before either outcome is handled. Exceptions
        // of other types leave the coroutine at once.
        std::optional<ApiException> failure;
        try {
            answer = co_await _api.create(body);
        } catch (const ApiException& error) {
            failure = error;
        }
        alive.check();
        // A status such as 503 leaves open whether the task was made, so the job ends normally and
        // the row stays pendingPush for resyncPending. A 400, or a failure without a status, which
        // counts as 0 here, is thrown on.
        if (failure && failure->status().value_or(0) >= 500) {
            qCWarning(tasksRepositoryLog).noquote()
                << QStringLiteral("[TasksRepository] create failed (%1) — not "
                                  "retrying to avoid duplicate tasks; left "
                                  "pending for %2.")
                       .arg(*failure->status())
                       .arg(id);
            co_return;
        }
        if (failure) {
            throw *failure;
        }
    }
    const TaskDto serverCopy = *answer;
    // Passing the row as read before sending lets writeServerTask notice edits made while the
    // request was under way and keep them.
    co_await _writeServer(id, serverCopy, *row);
}

TaskCreateDto TasksRepository::_toCreate(const Task& row)
{
    TaskCreateDto body;
    body.title = row.title;
    body.notes = row.notes;
    body.priority = row.priority;
    body.dueDate = row.dueDate;
    body.listUid = row.listUid;
    body.tags = _decodeTagNames(row.tagsJson);
    return body;
}

// An empty due date or list sets its clear flag, so the server receives null for it. The position
// is left to pushTask, which knows whether the job is a reorder.
TaskUpdateDto TasksRepository::_toUpdate(const Task& row)
{
    TaskUpdateDto body;
    body.title = row.title;
    body.notes = row.notes;
    body.priority = row.priority;
    body.dueDate = row.dueDate;
    body.clearDueDate = !row.dueDate;
    body.listUid = row.listUid;
    body.clearListUid = !row.listUid;
    body.status = row.status;
    body.tags = _decodeTagNames(row.tagsJson);
    return body;
}

QStringList TasksRepository::_decodeTagNames(const QString& tagsJson)
{
    // With exceptions turned off, unreadable text gives a discarded value, which is not an array
    // and so yields no names. Both stored forms are read, names alone and full server tags. For
    // [{"name":"a"}, 3] the result is just "a".
    const Json tags = Json::parse(tagsJson.toStdString(), nullptr, false);
    QStringList names;
    if (!tags.is_array()) {
        return names;
    }
    for (const Json& tag : tags) {
        if (!tag.is_object()) {
            continue;
        }
        const auto name = tag.find("name");
        if (name != tag.end() && name->is_string()) {
            names.append(QString::fromStdString(name->get<std::string>()));
        }
    }
    return names;
}

QCoro::Task<void> TasksRepository::_writeServer(QString id, TaskDto task,
                                                std::optional<Task> pushed)
{
    // writeServerTask compares the row before writing it, so it needs the transaction to keep an
    // edit from landing in between.
    QCoro::Task<void> writing = _db.transaction([id, task, pushed](DatabaseSession& session) {
        writeServerTask(session, id, task, pushed);
    });
    co_await std::move(writing);
}

// Pull

QCoro::Task<void> TasksRepository::pullTasks()
{
    const Lifetime::Watch alive = _lifetime.watch();
    // Holds distinct uids, while received counts items and serves as the next offset. With 120
    // tasks in pages of 50 the offsets are 0, 50 and 100. If one uid comes twice, received reaches
    // 120 but seen holds 119, and nothing is removed.
    QSet<QString> seen;
    int received = 0;
    std::optional<qint64> total;
    bool agreed = true;
    bool stalled = false;
    for (;;) {
        const int offset = received;
        const TaskPage page = co_await _api.list(offset);
        alive.check();
        if (offset == 0) {
            total = page.total;
        } else if (page.total != total) {
            // A later page that gives another total, or none, shows that the list changed during
            // the pull. Pages merged so far stay, but no rows are removed.
            agreed = false;
        }
        const qsizetype seenBefore = seen.size();
        for (const TaskDto& task : page.items) {
            seen.insert(task.uid);
        }
        co_await _mergeServerPage(page.items);
        alive.check();
        received += int(page.items.size());
        // A page with nothing new means the server does not page as asked: asking on
        // would never end, and the set is not to be trusted.
        stalled = !page.items.empty() && seen.size() == seenBefore;
        // Without a total just one page is read, since nothing tells where the list ends. An empty
        // page also ends the loop, even before the total is reached.
        if (!total || !agreed || stalled || page.items.empty() || received >= *total) {
            break;
        }
    }
    // Only a set known complete may remove rows: tasks deleted on the server between two
    // pages shift the offsets, so some that still exist were never seen.
    if (total && agreed && !stalled && qint64(seen.size()) == *total) {
        // A total of 0 with an empty page also counts as complete: the synced rows that have a
        // server uid and are past the grace are then removed.
        co_await _reconcileDeletions(seen);
    }
}

QCoro::Task<void> TasksRepository::_mergeServerPage(std::vector<TaskDto> tasks)
{
    // Each conflict check and its write in one transaction, so that a local edit made
    // while the pull waits cannot slip in between them; the whole page shares it, since
    // one task's merge never depends on another's.
    QCoro::Task<void> merging = _db.transaction([tasks](DatabaseSession& session) {
        for (const TaskDto& task : tasks) {
            const std::optional<Task> local = rowOfRemoteUid(session, task.uid);
            // Whole seconds on both sides: the local time is stored without its fraction,
            // so a server copy from earlier in the same second must not count as newer.
            if (local && local->syncState == TaskSyncState::pendingPush &&
                task.updatedAt.toSecsSinceEpoch() <= local->updatedAt.toSecsSinceEpoch()) {
                // A copy that is not newer is skipped whole. A newer one goes on, but over a
                // pending row writeServerTask still takes just the server's own columns.
                continue;
            }
            // A task first met here uses its server uid as local id; one created on this device
            // keeps its own id.
            writeServerTask(session, local ? local->id : task.uid, task);
        }
    });
    co_await std::move(merging);
}

QCoro::Task<void> TasksRepository::_reconcileDeletions(QSet<QString> seen)
{
    // At 12:00:40 the cutoff is 12:00:10: a row created at 12:00:20 is kept, one from 12:00:05 may
    // go. The set passed in must be complete, or tasks that still exist would be removed.
    const QDateTime cutoff = _now().addSecs(-deletionGraceSeconds);
    QCoro::Task<void> removing = _db.transaction([seen, cutoff](DatabaseSession& session) {
        // Pending rows are left out because they hold a change that has not reached the server.
        const std::vector<Task> rows = session.select(Query<TasksTable>().where(
            TasksTable::remoteUid.isNotNull() && TasksTable::syncState == TaskSyncState::synced));
        std::vector<QString> orphans;
        for (const Task& row : rows) {
            // Created or deleted here within the grace: the server may not list it yet, or
            // the deletion may still be undone.
            if (row.remoteUid->isEmpty() || seen.contains(*row.remoteUid) ||
                row.createdAt > cutoff || (row.deletedAt && *row.deletedAt > cutoff)) {
                continue;
            }
            orphans.push_back(row.id);
        }
        if (!orphans.empty()) {
            session.deleteWhere(TasksTable::id.isIn(orphans));
        }
    });
    co_await std::move(removing);
}

// Re-enqueueing

QCoro::Task<void> TasksRepository::resyncPending()
{
    const Lifetime::Watch alive = _lifetime.watch();
    // This picks up rows whose create ended on a server error and rows whose job was never queued.
    // Deleted rows are included, so that their deletion is sent too.
    QCoro::Task<std::vector<Task>> reading =
        _db.select(Query<TasksTable>().where(TasksTable::syncState == TaskSyncState::pendingPush));
    const std::vector<Task> rows = co_await std::move(reading);
    for (const Task& row : rows) {
        alive.check();
        const Json payload = TaskJobPayload{row.id}.toJson();
        co_await _queue.enqueueUnique(JobType::pushTask, payload);
    }
}

QCoro::Task<void> TasksRepository::resyncPendingTaskLists()
{
    return _taskLists.resyncPending();
}

QCoro::Task<void> TasksRepository::requestPull()
{
    const Json payload = PullJobPayload{}.toJson();
    co_await _queue.enqueueUnique(JobType::pullTasks, payload);
}

QCoro::Task<void> TasksRepository::requestPullTaskLists()
{
    return _taskLists.requestPull();
}

// Realtime events

QCoro::Task<bool> TasksRepository::_hasPendingLocalCreate()
{
    QCoro::Task<std::optional<Task>> reading = _db.selectOne(pendingLocalCreate());
    const std::optional<Task> row = co_await std::move(reading);
    co_return row.has_value();
}

QCoro::Task<void> TasksRepository::_adoptServerCopy(QString uid, TaskDto task)
{
    // The check and the write in one transaction, so a push finishing meanwhile cannot
    // lose its row.
    QCoro::Task<void> adopting = _db.transaction([uid, task](DatabaseSession& session) {
        const std::optional<Task> local = rowOfRemoteUid(session, uid);
        // The unknown uid may belong to a task created here whose answer is still on its way.
        // Adding it now would leave two rows with one server uid once that answer is written, and
        // rowOfRemoteUid throws on that. The event is dropped instead.
        if (!local && session.selectOne(pendingLocalCreate())) {
            return;
        }
        writeServerTask(session, local ? local->id : task.uid, task);
    });
    co_await std::move(adopting);
}

QCoro::Task<void> TasksRepository::adoptServerEvent(QString uid, std::optional<Json> payload)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // A payload with a uid is taken as the task itself; otherwise the event is a bare announcement
    // and the task is fetched.
    const bool carriesTask = payload && payload->is_object() && payload->contains("uid");
    if (!carriesTask) {
        try {
            const std::optional<Task> local = co_await taskByRemoteUid(uid);
            alive.check();
            // Asked early to spare the request. _adoptServerCopy asks again inside its
            // transaction, because a local create may begin while the fetch is waiting.
            if (!local && co_await _hasPendingLocalCreate()) {
                co_return;
            }
            alive.check();
            const TaskDetailDto detail = co_await _api.getDetail(uid);
            alive.check();
            const TaskDto fetched = detail.task;
            co_await _adoptServerCopy(uid, fetched);
        } catch (const std::exception& error) {
            // A failed fetch is logged and dropped, so the caller sees the event as handled.
            qCDebug(tasksRepositoryLog).noquote()
                << QStringLiteral("[TasksRepository] fetch of announced task %1 "
                                  "failed: %2")
                       .arg(uid, QString::fromUtf8(error.what()));
        }
        co_return;
    }
    // Outside the try block: a member of the wrong type throws RecordParseError to the caller.
    const TaskDto task = TaskDto::fromJson(*payload);
    co_await _adoptServerCopy(uid, task);
}

// A pending row is left alone when the server reports its task deleted: its push finds the task
// missing and creates it again, so the local edit survives.
QCoro::Task<void> TasksRepository::removeServerDeleted(QString uid)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<Task> local = co_await taskByRemoteUid(uid);
    alive.check();
    // A task deleted here stays until a pull finds it gone, so that undoing its deletion
    // still finds it.
    if (local && local->syncState == TaskSyncState::synced && !local->deletedAt) {
        const QString id = local->id;
        QCoro::Task<qint64> deleting = _db.deleteWhere(TasksTable::id == id);
        co_await std::move(deleting);
    }
}

// Task lists

QCoro::Task<void> TasksRepository::pushTaskList(QString listId)
{
    return _taskLists.push(std::move(listId));
}

QCoro::Task<void> TasksRepository::pullTaskLists()
{
    return _taskLists.pull();
}

} // namespace ketravo
