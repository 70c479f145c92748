#pragma once
// The tasks tab: the tasks list (filtered by task list and search), the list selector, the
// add row, drag reordering, the empty text, delete with undo and pull-to-refresh.
// Everything it shows comes from the repository's change streams.

#include "core/lifetime.h"
#include "tasks/tasks_repository.h"
#include "ui/common/collection_filter.h"
#include "ui/common/undo_message_model.h"
#include "ui/home/home_sync_cycle.h"
#include "ui/home/tasks_list_model.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace ketravo {

class TasksTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the home shell")
    Q_PROPERTY(ketravo::TasksListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY stateChanged)
    Q_PROPERTY(
        QString selectedListId READ selectedListId WRITE setSelectedListId NOTIFY stateChanged)
    Q_PROPERTY(QString selectorText READ selectorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList selectorEntries READ selectorEntries NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)
    Q_PROPERTY(bool adding READ adding NOTIFY addingChanged)

public:
    struct Services
    {
        TasksRepository& tasks;
        SyncStep drainNow;
        UndoMessageModel& undoMessage;
    };

    // Every service outlives the model.
    explicit TasksTabModel(Services services, QObject* parent = nullptr);

    TasksListModel* rows() { return &_rows; }
    bool loading() const { return !_rows.hasTasks(); }
    const QString& searchText() const { return _searchText; }
    void setSearchText(const QString& text);
    // Drag handles are absent while searching.
    bool searching() const { return !_searchText.trimmed().isEmpty(); }
    QString selectedListId() const;
    void setSelectedListId(const QString& id);
    QString selectorText() const { return _lists.buttonText(); }
    QVariantList selectorEntries() const;
    QString emptyText() const;
    bool adding() const { return _adding; }
    std::optional<QString> selectedListUid() const { return _lists.selectedRemoteUid(); }
    std::optional<QString> selectedListName() const { return _lists.selectedName(); }

    Q_INVOKABLE void chooseList(const QString& value);
    QCoro::Task<void> createList(QString name);
    Q_INVOKABLE void createListDetached(const QString& name);
    Q_INVOKABLE void renameList(const QString& id, const QString& name);

    // Creates a task with the trimmed text in the selected list; false (nothing done) for a
    // blank text or while another one is being added. Completes after the drain.
    QCoro::Task<bool> addTask(QString text);
    // Starts addTask; addFinished tells the add row to clear and take the focus back.
    Q_INVOKABLE void addTaskDetached(const QString& text);
    // Moves the visible row at `from` to `to` (an index after its removal) and stores the order.
    QCoro::Task<void> moveTask(int from, int to);
    Q_INVOKABLE void moveTaskDetached(int from, int to);
    QCoro::Task<void> deleteTask(QString id);
    Q_INVOKABLE void deleteTaskDetached(const QString& id);
    QCoro::Task<void> refresh();
    Q_INVOKABLE void refreshDetached();

    // Opens the task's detail screen (through openRequested).
    Q_INVOKABLE void open(const QString& id) { emit openRequested(id); }

signals:
    void stateChanged();
    void openRequested(const QString& id);
    void addingChanged();
    void addFinished();
    void createListRequested();

private:
    void _filterChanged();
    void _setAdding(bool adding);

    Services _services;
    TasksListModel _rows;
    CollectionFilter _lists;
    QString _searchText;
    bool _adding = false;
    std::unique_ptr<ChangeStream<RowList<Task>>> _tasksStream;
    std::unique_ptr<ChangeStream<std::vector<TaskList>>> _listsStream;
    Lifetime _lifetime{"TasksTabModel"};
};

} // namespace ketravo
