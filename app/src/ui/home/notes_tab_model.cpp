/*
 * Feeds the notes tab from two repository streams: notebooks fill the selector and notes fill the
 * rows. A new selection or notebook list goes through _filterChanged, which hands the selector's
 * filter to the rows and then announces the new state. Creating, renaming, deleting and refreshing
 * run as coroutines that call the repository and then drain. These writes don't touch the rows
 * themselves, so an edit shows once a stream publishes it.
 */
#include "ui/home/notes_tab_model.h"

#include "core/detached_task.h"
#include "ui/common/collection_selector.h"
#include "ui/home/home_texts.h"

namespace ketravo {

namespace {

const QString component = QStringLiteral("NotesTab");

} // namespace

NotesTabModel::NotesTabModel(Services services, QObject* parent)
    : QObject(parent)
    , _services(std::move(services))
{
    // The signals connected below report later changes only, so the current settings are pushed
    // into the rows first.
    _rows.setGroupByDate(_services.displaySettings.groupByDate());
    _rows.setCloudAllowed(_services.policy.cloudAllowed());
    connect(&_services.displaySettings, &NotesDisplaySettings::groupByDateChanged, this,
            [this](bool groupByDate) { _rows.setGroupByDate(groupByDate); });
    connect(&_services.policy, &TranscriptionPolicy::cloudAllowedChanged, this,
            [this](bool allowed) { _rows.setCloudAllowed(allowed); });

    _notebooksStream = _services.notes.watchNotebooks();
    _notebooksStream->subscribe(this, [this](const std::vector<Notebook>& notebooks) {
        std::vector<FilterCollection> collections;
        for (const auto& notebook : notebooks) {
            collections.push_back({notebook.id, notebook.remoteUid, notebook.name});
        }
        _notebooks.setCollections(std::move(collections));
        // A new notebook list can change what the current selection filters by, for example when
        // its remoteUid arrives, so the filter is worked out again.
        _filterChanged();
    });
    _notesStream = _services.notes.watchActiveNotes();
    _notesStream->subscribe(this, [this](const RowList<Note>& notes) {
        _rows.setNotes(notes);
        emit stateChanged();
    });
}

void NotesTabModel::setSearchText(const QString& text)
{
    if (_searchText == text) {
        return;
    }
    _searchText = text;
    _rows.setSearchText(text);
    emit stateChanged();
}

QString NotesTabModel::selectedNotebookId() const
{
    return _notebooks.selectedId().value_or(QString());
}

void NotesTabModel::setSelectedNotebookId(const QString& id)
{
    _notebooks.select(id.isEmpty() ? std::nullopt : std::optional(id));
    _filterChanged();
}

QVariantList NotesTabModel::selectorEntries() const
{
    return _notebooks.menuEntries(QStringLiteral("New Notebook"));
}

QString NotesTabModel::emptyText() const
{
    // Until the first notes arrive the tab is loading rather than empty, so no text is given yet.
    if (_rows.rowCount() > 0 || loading()) {
        return {};
    }
    return notesEmptyText(_rows.counts(), _notebooks.selectedName(), _searchText);
}

NotePlacement NotesTabModel::placement() const
{
    return {_notebooks.selectedName(), _notebooks.selectedRemoteUid()};
}

void NotesTabModel::chooseNotebook(const QString& value)
{
    const CollectionChoice choice = collectionMenuChoice(value);
    if (choice.kind == CollectionChoice::Kind::create) {
        emit createNotebookRequested();
        return;
    }
    // A choice without an id becomes the empty id, which clears the selection.
    setSelectedNotebookId(choice.id.value_or(QString()));
}

QCoro::Task<void> NotesTabModel::createNotebook(QString name)
{
    // The model may be gone when the creation completes, so the watch is checked before the
    // selection is touched.
    const Lifetime::Watch alive = _lifetime.watch();
    const Notebook created = co_await _services.notes.createNotebook(std::move(name));
    alive.check();
    setSelectedNotebookId(created.id);
    co_await _services.drainNow();
}

void NotesTabModel::createNotebookDetached(const QString& name)
{
    startDetached(createNotebook(name), component, QStringLiteral("creating a notebook"));
}

void NotesTabModel::renameNotebook(const QString& id, const QString& name)
{
    // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
    // while captures would die with the lambda object when this method returns. The repository can
    // go in by reference because it outlives the model.
    auto rename = [](NotesRepository& notes, SyncStep drain, QString id,
                     QString name) -> QCoro::Task<void> {
        co_await notes.renameNotebook(std::move(id), std::move(name));
        co_await drain();
    };
    startDetached(rename(_services.notes, _services.drainNow, id, name), component,
                  QStringLiteral("renaming a notebook"));
}

QCoro::Task<void> NotesTabModel::deleteNote(QString id)
{
    NotesRepository& notes = _services.notes;
    const SyncStep drain = _services.drainNow;
    // The undo action holds the repository, the drain step and the id instead of this, so it
    // doesn't depend on the model still being there when the user presses it.
    _services.undoMessage.show(QStringLiteral("Note deleted"), [&notes, drain, id] {
        auto restore = [](NotesRepository& notes, SyncStep drain, QString id) -> QCoro::Task<void> {
            co_await notes.restoreNote(std::move(id));
            co_await drain();
        };
        startDetached(restore(notes, drain, id), component, QStringLiteral("restoring a note"));
    });
    co_await notes.deleteNote(id);
    co_await drain();
}

void NotesTabModel::deleteNoteDetached(const QString& id)
{
    startDetached(deleteNote(id), component, QStringLiteral("deleting a note"));
}

QCoro::Task<void> NotesTabModel::refresh()
{
    // Taken before the first suspension, so that nothing after it reads members of a model that
    // may be gone.
    NotesRepository& notes = _services.notes;
    const SyncStep drain = _services.drainNow;
    co_await notes.requestPull();
    co_await drain();
}

void NotesTabModel::refreshDetached()
{
    startDetached(refresh(), component, QStringLiteral("refreshing"));
}

void NotesTabModel::_filterChanged()
{
    // The rows are filtered before the signal, so whoever reads emptyText on stateChanged gets the
    // text for the new filter.
    _rows.setNotebookFilter(_notebooks.listFilter());
    emit stateChanged();
}

} // namespace ketravo
