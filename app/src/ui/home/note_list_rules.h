#pragma once
// The notes list's rules as plain functions: which notes a notebook and a search text
// keep, and how the kept notes become rows (pinned first, then the others, with their
// section or day headers).

#include "data/app_database.h"

#include <QDate>
#include <QHash>
#include <QString>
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

// Keeps each note's texts while its words stay the same, so that a sync or a keystroke
// does not convert every body again.
class NoteTextsCache
{
public:
    const NoteTexts& texts(const Note& note);
    // Forgets the notes that are not in `notes`.
    void retainOnly(const std::vector<Note>& notes);

private:
    struct Entry
    {
        std::optional<QString> title;
        QString content;
        QString bodyText;
        std::optional<QString> summary;
        std::optional<QString> transcript;
        NoteTexts texts;
    };

    QHash<QString, Entry> _entries;
};

// The notes of the selected notebook (all when none is selected; none while the selected
// notebook has no server uid yet) whose texts contain the query.
std::vector<const Note*> filterNotes(const std::vector<Note>& notes,
                                     const std::optional<std::optional<QString>>& notebookUid,
                                     const QString& query, NoteTextsCache& texts);

// One slot of the notes list: a header or a note.
struct NoteRowSlot
{
    // "Pinned", "Others" or a day such as "Tue March 4"; empty for a note.
    QString header;
    bool pinnedHeader = false;
    // The day a day header stands for.
    QDate day;
    const Note* note = nullptr;
};

// Pinned notes under "Pinned", then the others, each part newest created first. Without
// grouping by date the others get an "Others" header only after pinned notes; with it
// each run of notes created on the same local day gets that day's header.
std::vector<NoteRowSlot> noteRowSlots(std::vector<const Note*> notes, bool groupByDate);

} // namespace ketravo
