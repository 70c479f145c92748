#pragma once
// The rows of the notes list for a view: section and day headers and note cards, built
// from the notes the repository streams, the notebook filter, the search text, the
// group-by-date choice and the cloud AI choice. Every input change rebuilds the rows and
// applies them in place (see KeyedListModel), so a sync that edits one note changes one row;
// a note's card and search text are made again only when the note changed.

#include "data/app_database.h"
#include "data/row_list.h"
#include "ui/common/keyed_list_model.h"
#include "ui/home/home_texts.h"
#include "ui/home/note_list_rules.h"
#include "ui/home/per_row_values.h"

#include <QtQml/qqmlregistration.h>
#include <optional>

namespace ketravo {

struct NoteListRow
{
    // "n:" and the note id, "h:" and a section title, "d:" and an ISO day.
    QString key;
    bool isHeader = false;
    QString headerTitle;
    bool pinnedHeader = false;
    QString noteId;
    QString title;
    NotePreview preview;
    bool hasAudio = false;
    bool pinned = false;

    friend bool operator==(const NoteListRow&, const NoteListRow&) = default;
};

class NotesListModel : public KeyedListModel<NoteListRow>
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the notes tab")

public:
    enum Role
    {
        KeyRole = Qt::UserRole + 1,
        IsHeaderRole,
        HeaderTitleRole,
        NoteIdRole,
        TitleRole,
        PreviewRole,
        ProcessingRole,
        HasAudioRole,
        PinnedRole,
    };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Each setter rebuilds the rows.
    void setNotes(const RowList<Note>& notes);
    // A selected notebook's server uid (none while it has none yet); unset shows every notebook.
    void setNotebookFilter(std::optional<std::optional<QString>> notebookUid);
    void setSearchText(const QString& searchText);
    void setGroupByDate(bool groupByDate);
    void setCloudAllowed(bool cloudAllowed);

    bool hasNotes() const { return _hasNotes; }
    // How many notes there are, and in the selected notebook, before the search.
    ListCounts counts() const;
    // The row index of a note; -1 when it is not shown.
    Q_INVOKABLE int rowOfNote(const QString& noteId) const;

private:
    struct NoteValue
    {
        QString haystack;
        NoteListRow row;
    };

    NoteValue _valueOf(const Note& note) const;
    void _derive(const RowList<Note>& notes);
    void _rebuild();

    PerRowValues<Note, NoteValue> _notes;
    std::optional<std::optional<QString>> _notebookUid;
    QString _query;
    bool _groupByDate = false;
    bool _cloudAllowed = false;
    bool _hasNotes = false;
};

} // namespace ketravo
