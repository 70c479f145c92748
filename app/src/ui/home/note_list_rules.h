#pragma once
// The notes list's rules as plain functions: which notes a notebook and a search text
// keep, and how the kept notes become rows (pinned first, then the others, with their
// section or day headers).

#include "data/app_database.h"

#include <QDate>
#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace ketravo {

// The search text trimmed and lower-cased; empty means no search.
QString searchQuery(const QString& searchText);

// The plain text of a note's rich content and what a search looks through: title, that
// plain text, the stored plain body, summary and transcript, joined by single spaces,
// lower-cased.
struct NoteTexts
{
    QString plainContent;
    QString haystack;
};

NoteTexts noteTexts(const Note& note);

// The indices of the notes of the selected notebook (all when none is selected; none while
// the selected notebook has no server uid yet) whose search text contains the query;
// `haystackOf(index)` gives that text (NoteTexts::haystack) of the note at `index`.
template <typename Notes, typename HaystackOf>
std::vector<std::size_t> filterNotes(const Notes& notes,
                                     const std::optional<std::optional<QString>>& notebookUid,
                                     const QString& query, HaystackOf haystackOf)
{
    std::vector<std::size_t> kept;
    kept.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const Note& note = notes[i];
        if (notebookUid && (!*notebookUid || note.notebookUid != **notebookUid)) {
            continue;
        }
        if (!query.isEmpty() && !haystackOf(i).contains(query)) {
            continue;
        }
        kept.push_back(i);
    }
    return kept;
}

// One slot of the notes list: a header or a note.
struct NoteRowSlot
{
    // "Pinned", "Others" or a day such as "Tue March 4"; empty for a note.
    QString header;
    bool pinnedHeader = false;
    // The day a day header stands for.
    QDate day;
    const Note* note = nullptr;
    // Where the note is in the notes given.
    std::size_t position = 0;
};

// Pinned notes under "Pinned", then the others, each part newest created first. Without
// grouping by date the others get an "Others" header only after pinned notes; with it
// each run of notes created on the same local day gets that day's header.
std::vector<NoteRowSlot> noteRowSlots(const std::vector<const Note*>& notes, bool groupByDate);

} // namespace ketravo
