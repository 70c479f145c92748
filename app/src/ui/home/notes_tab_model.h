#pragma once
// The notes tab: the notes list (filtered by notebook and search, grouped as the display
// settings say), the notebook selector, the empty text, delete with undo and
// pull-to-refresh. Everything it shows comes from the repository's change streams.

#include "core/lifetime.h"
#include "notes/notes_display_settings.h"
#include "notes/notes_repository.h"
#include "recording/voice_note_recording_flow.h"
#include "transcription/transcription_policy.h"
#include "ui/common/collection_filter.h"
#include "ui/common/undo_message_model.h"
#include "ui/home/home_sync_cycle.h"
#include "ui/home/notes_list_model.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>

namespace ketravo {

class NotesTabModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the home shell")
    Q_PROPERTY(ketravo::NotesListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY stateChanged)
    Q_PROPERTY(QString selectedNotebookId READ selectedNotebookId WRITE setSelectedNotebookId NOTIFY
                   stateChanged)
    Q_PROPERTY(QString selectorText READ selectorText NOTIFY stateChanged)
    Q_PROPERTY(QVariantList selectorEntries READ selectorEntries NOTIFY stateChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY stateChanged)

public:
    struct Services
    {
        NotesRepository& notes;
        SyncStep drainNow;
        TranscriptionPolicy& policy;
        NotesDisplaySettings& displaySettings;
        UndoMessageModel& undoMessage;
    };

    // Every service outlives the model.
    explicit NotesTabModel(Services services, QObject* parent = nullptr);

    NotesListModel* rows() { return &_rows; }
    bool loading() const { return !_rows.hasNotes(); }
    const QString& searchText() const { return _searchText; }
    void setSearchText(const QString& text);
    QString selectedNotebookId() const;
    // An empty id shows every notebook.
    void setSelectedNotebookId(const QString& id);
    QString selectorText() const { return _notebooks.buttonText(); }
    QVariantList selectorEntries() const;
    QString emptyText() const;
    // Where a note made from this tab goes.
    NotePlacement placement() const;

    // A menu value of the notebook selector: selects, or asks for a name through
    // createNotebookRequested.
    Q_INVOKABLE void chooseNotebook(const QString& value);
    QCoro::Task<void> createNotebook(QString name);
    Q_INVOKABLE void createNotebookDetached(const QString& name);
    Q_INVOKABLE void renameNotebook(const QString& id, const QString& name);
    QCoro::Task<void> deleteNote(QString id);
    Q_INVOKABLE void deleteNoteDetached(const QString& id);
    QCoro::Task<void> refresh();
    Q_INVOKABLE void refreshDetached();

    // Opens the note's detail screen (through openRequested).
    Q_INVOKABLE void open(const QString& id) { emit openRequested(id); }

signals:
    void stateChanged();
    void openRequested(const QString& id);
    void createNotebookRequested();

private:
    void _filterChanged();

    Services _services;
    NotesListModel _rows;
    CollectionFilter _notebooks;
    QString _searchText;
    std::unique_ptr<ChangeStream<RowList<Note>>> _notesStream;
    std::unique_ptr<ChangeStream<std::vector<Notebook>>> _notebooksStream;
    Lifetime _lifetime{"NotesTabModel"};
};

} // namespace ketravo
