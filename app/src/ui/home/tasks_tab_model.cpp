/*
 * Feeds the tasks tab from two repository streams: task lists fill the selector and tasks fill the
 * rows. A new selection or set of lists goes through _filterChanged, which filters the rows and
 * then announces the state. User actions run as coroutines that call the repository and then
 * drain, mostly through thenDrain; the Detached forms start them for callers that don't wait. Only
 * one add runs at a time, guarded by _adding.
 */
#include "ui/home/tasks_tab_model.h"

#include "core/detached_task.h"
#include "ui/common/collection_selector.h"
#include "ui/home/home_texts.h"
#include "ui/home/task_list_rules.h"

namespace ketravo {

namespace {

const QString component = QStringLiteral("TasksTab");

// Both parameters are taken by value, so the coroutine's frame owns them and needs nothing from
// the model after a suspension. If the work throws, the drain is skipped and the exception reaches
// the caller.
QCoro::Task<void> thenDrain(QCoro::Task<void> work, SyncStep drain)
{
    co_await std::move(work);
    co_await drain();
}

} // namespace

TasksTabModel::TasksTabModel(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{
    _listsStream = _services.tasks.watchTaskLists();
    _listsStream->subscribe(this, [this](const std::vector<TaskList>& lists) {
        std::vector<FilterCollection> collections;
        for (const auto& list : lists) {
            collections.push_back({list.id, list.remoteUid, list.name});
        }
        _lists.setCollections(std::move(collections));
        // The selected list may just have received its server uid, which changes the filter even
        // though the selection stayed the same.
        _filterChanged();
    });
    _tasksStream = _services.tasks.watchActiveTasks();
    _tasksStream->subscribe(this, [this](const RowList<Task>& tasks) {
        _rows.setTasks(tasks);
        emit stateChanged();
    });
}

void TasksTabModel::setSearchText(const QString& text)
{
    if (_searchText == text) {
        return;
    }
    _searchText = text;
    _rows.setSearchText(text);
    emit stateChanged();
}

QString TasksTabModel::selectedListId() const
{
    return _lists.selectedId().value_or(QString());
}

void TasksTabModel::setSelectedListId(const QString& id)
{
    _lists.select(id.isEmpty() ? std::nullopt : std::optional(id));
    _filterChanged();
}

QVariantList TasksTabModel::selectorEntries() const
{
    return _lists.menuEntries(QStringLiteral("New List"));
}

QString TasksTabModel::emptyText() const
{
    // No text while the first tasks are still awaited, since an empty list isn't known to be empty
    // yet.
    if (_rows.rowCount() > 0 || loading()) {
        return {};
    }
    return tasksEmptyText(_rows.counts(), _lists.selectedName(), _searchText);
}

void TasksTabModel::chooseList(const QString& value)
{
    const CollectionChoice choice = collectionMenuChoice(value);
    if (choice.kind == CollectionChoice::Kind::create) {
        emit createListRequested();
        return;
    }
    // A choice without an id turns into the empty id, which shows every list again.
    setSelectedListId(choice.id.value_or(QString()));
}

QCoro::Task<void> TasksTabModel::createList(QString name)
{
    const Lifetime::Watch alive = _lifetime.watch();
    const TaskList created = co_await _services.tasks.createTaskList(std::move(name));
    // The model can be destroyed while the list is being created, so this comes before any use of
    // its members.
    alive.check();
    setSelectedListId(created.id);
    co_await _services.drainNow();
}

void TasksTabModel::createListDetached(const QString& name)
{
    startDetached(createList(name), component, QStringLiteral("creating a list"));
}

void TasksTabModel::renameList(const QString& id, const QString& name)
{
    startDetached(thenDrain(_services.tasks.renameTaskList(id, name), _services.drainNow),
                  component, QStringLiteral("renaming a list"));
}

QCoro::Task<bool> TasksTabModel::addTask(QString text)
{
    const QString title = text.trimmed();
    // "  Milk " is stored as "Milk", while blanks alone add nothing. The _adding test keeps a
    // second press from creating another task before the first one has finished, drain included.
    if (title.isEmpty() || _adding) {
        co_return false;
    }
    const Lifetime::Watch alive = _lifetime.watch();
    _setAdding(true);
    NewTask details;
    // Both are read before the first suspension, so the task goes to the list selected when it was
    // entered, even if the selection changes meanwhile.
    details.listUid = _lists.selectedRemoteUid();
    details.listName = _lists.selectedName();
    const SyncStep drain = _services.drainNow;
    try {
        co_await _services.tasks.createTask(title, std::move(details));
        co_await drain();
    } catch (...) {
        // Also reached when the drain fails after the task was created. The flag is reset so that
        // adding works again, addFinished isn't emitted, and the exception goes on to the caller.
        if (alive) {
            _setAdding(false);
        }
        throw;
    }
    if (alive) {
        _setAdding(false);
        emit addFinished();
    }
    co_return true;
}

void TasksTabModel::addTaskDetached(const QString& text)
{
    // Drops the bool result to turn the task into a Task<void> for startDetached. The running task
    // is moved in as a parameter, so the coroutine's frame owns it.
    auto add = [](QCoro::Task<bool> adding) -> QCoro::Task<void> { co_await std::move(adding); };
    startDetached(add(addTask(text)), component, QStringLiteral("adding a task"));
}

QCoro::Task<void> TasksTabModel::moveTask(int from, int to)
{
    // Positions count visible rows only, so the repository receives just the ids that pass the
    // current filter and search. Dragging 2 to 0 in A, B, C stores C, A, B.
    const auto ids = reorderedIds(_rows.visibleIds(), from, to);
    if (!ids) {
        co_return;
    }
    co_await thenDrain(_services.tasks.reorder(*ids), _services.drainNow);
}

void TasksTabModel::moveTaskDetached(int from, int to)
{
    startDetached(moveTask(from, to), component, QStringLiteral("reordering"));
}

QCoro::Task<void> TasksTabModel::deleteTask(QString id)
{
    TasksRepository& tasks = _services.tasks;
    const SyncStep drain = _services.drainNow;
    // Offered before the delete is awaited. It captures no this, so the undo can still run after
    // the model is gone.
    _services.undoMessage.show(QStringLiteral("Task deleted"), [&tasks, drain, id] {
        startDetached(thenDrain(tasks.restoreTask(id), drain), component,
                      QStringLiteral("restoring a task"));
    });
    co_await thenDrain(tasks.deleteTask(id), drain);
}

void TasksTabModel::deleteTaskDetached(const QString& id)
{
    startDetached(deleteTask(id), component, QStringLiteral("deleting a task"));
}

QCoro::Task<void> TasksTabModel::refresh()
{
    co_await thenDrain(_services.tasks.requestPull(), _services.drainNow);
}

void TasksTabModel::refreshDetached()
{
    startDetached(refresh(), component, QStringLiteral("refreshing"));
}

void TasksTabModel::_filterChanged()
{
    _rows.setListFilter(_lists.listFilter());
    emit stateChanged();
}

void TasksTabModel::_setAdding(bool adding)
{
    // Signals real changes only, so that repeated calls with the same value stay silent.
    if (_adding != adding) {
        _adding = adding;
        emit addingChanged();
    }
}

} // namespace ketravo
