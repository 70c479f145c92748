/*
 * Turns streamed notes into list rows in two stages. _derive() makes a card and a search text per
 * note through PerRowValues, and _rebuild() filters, orders and adds headers before handing the
 * rows to setRows(). Filter, search and grouping changes need just the second stage; new notes and
 * the cloud choice need both, in that order. data() and rowOfNote() read the finished rows.
 */
#include "ui/home/notes_list_model.h"

#include "notes/note_titles.h"

namespace ketravo {

QVariant NotesListModel::data(const QModelIndex& index, int role) const
{
    const NoteListRow* row = rowAt(index);
    if (!row) {
        return {};
    }
    switch (role) {
    case KeyRole:
        return row->key;
    case IsHeaderRole:
        return row->isHeader;
    case HeaderTitleRole:
        return row->headerTitle;
    case NoteIdRole:
        return row->noteId;
    case Qt::DisplayRole:
    case TitleRole:
        return row->isHeader ? row->headerTitle : row->title;
    case PreviewRole:
        return row->preview.text;
    case ProcessingRole:
        return row->preview.processing;
    case HasAudioRole:
        return row->hasAudio;
    case PinnedRole:
        // One role serves both kinds of row: for a header it tells whether this is the “Pinned”
        // section.
        return row->isHeader ? row->pinnedHeader : row->pinned;
    default:
        return {};
    }
}

QHash<int, QByteArray> NotesListModel::roleNames() const
{
    return {{KeyRole, "key"},
            {IsHeaderRole, "isHeader"},
            {HeaderTitleRole, "headerTitle"},
            {NoteIdRole, "noteId"},
            {TitleRole, "title"},
            {PreviewRole, "preview"},
            {ProcessingRole, "processing"},
            {HasAudioRole, "hasAudio"},
            {PinnedRole, "pinned"}};
}

void NotesListModel::setNotes(const RowList<Note>& notes)
{
    _derive(notes);
    // Set for an empty list too, and before the rebuild, so whoever reacts to the row change
    // already sees it.
    _hasNotes = true;
    _rebuild();
}

void NotesListModel::setNotebookFilter(std::optional<std::optional<QString>> notebookUid)
{
    if (_notebookUid != notebookUid) {
        _notebookUid = std::move(notebookUid);
        _rebuild();
    }
}

void NotesListModel::setSearchText(const QString& searchText)
{
    // Compared after normalising, so typing a trailing space or changing case rebuilds nothing.
    const QString query = searchQuery(searchText);
    if (_query != query) {
        _query = query;
        _rebuild();
    }
}

void NotesListModel::setGroupByDate(bool groupByDate)
{
    if (_groupByDate != groupByDate) {
        _groupByDate = groupByDate;
        _rebuild();
    }
}

void NotesListModel::setCloudAllowed(bool cloudAllowed)
{
    if (_cloudAllowed != cloudAllowed) {
        _cloudAllowed = cloudAllowed;
        // Previews depend on the cloud choice, which is not part of a note, so unchanged notes
        // would keep their old previews unless the values are forgotten. The records are held in a
        // local, so update() does not get a reference into the object it changes.
        const RowList<Note> notes = _notes.records();
        _notes.forgetValues();
        _derive(notes);
        _rebuild();
    }
}

ListCounts NotesListModel::counts() const
{
    const RowList<Note>& notes = _notes.records();
    ListCounts counts{qint64(notes.size()), qint64(notes.size())};
    // Without a filter both counts are equal; a selected notebook without a uid counts 0, matching
    // filterNotes().
    if (_notebookUid) {
        counts.inCollection = std::count_if(notes.begin(), notes.end(), [&](const Note& note) {
            return *_notebookUid && note.notebookUid == **_notebookUid;
        });
    }
    return counts;
}

int NotesListModel::rowOfNote(const QString& noteId) const
{
    // Must be built as in _valueOf(); headers have other prefixes, so a note id cannot hit one.
    const QString key = QStringLiteral("n:") + noteId;
    const auto& all = rows();
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const NoteListRow& row) { return row.key == key; });
    return found == all.end() ? -1 : int(found - all.begin());
}

NotesListModel::NoteValue NotesListModel::_valueOf(const Note& note) const
{
    const NoteTexts texts = noteTexts(note);
    NoteListRow row;
    row.key = QStringLiteral("n:") + note.id;
    row.noteId = note.id;
    row.title = displayNoteTitle(note.title);
    row.preview = notePreview(note, texts.plainContent, _cloudAllowed);
    row.hasAudio = note.hasAudio;
    row.pinned = note.pinned;
    return {texts.haystack, std::move(row)};
}

void NotesListModel::_derive(const RowList<Note>& notes)
{
    _notes.update(notes, [this](const Note& note) { return _valueOf(note); });
}

void NotesListModel::_rebuild()
{
    const RowList<Note>& notes = _notes.records();
    const std::vector<std::size_t> kept =
        filterNotes(notes, _notebookUid, _query,
                    [this](std::size_t i) -> const QString& { return _notes.value(i).haystack; });
    std::vector<const Note*> keptNotes;
    keptNotes.reserve(kept.size());
    for (const std::size_t i : kept) {
        keptNotes.push_back(&notes[i]);
    }
    const std::vector<NoteRowSlot> slotsOfRows = noteRowSlots(keptNotes, _groupByDate);
    std::vector<NoteListRow> next;
    next.reserve(slotsOfRows.size());
    for (const auto& slot : slotsOfRows) {
        if (slot.note) {
            // position counts within keptNotes, so it goes back through kept: with kept = {1, 4},
            // position 1 means index 4 in the records.
            next.push_back(_notes.value(kept[slot.position]).row);
            continue;
        }
        NoteListRow row;
        row.isHeader = true;
        row.headerTitle = slot.header;
        row.pinnedHeader = slot.pinnedHeader;
        // The date, not the header text, makes a day's key: noteDayHeader() leaves out the year,
        // so days of two different years can read the same.
        row.key = slot.day.isValid() ? QStringLiteral("d:") + slot.day.toString(Qt::ISODate)
                                     : QStringLiteral("h:") + slot.header;
        next.push_back(std::move(row));
    }
    setRows(std::move(next));
}

} // namespace ketravo
