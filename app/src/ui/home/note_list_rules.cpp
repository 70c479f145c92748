#include "ui/home/note_list_rules.h"

#include "notes/note_content.h"
#include "ui/home/home_texts.h"

#include <QSet>
#include <algorithm>

namespace ketravo {

QString searchQuery(const QString& searchText)
{
    return searchText.trimmed().toLower();
}

NoteTexts noteTexts(const Note& note)
{
    NoteTexts texts;
    texts.plainContent = noteBodyToPlainText(note.content);
    texts.haystack =
        QStringList{note.title.value_or(QString()), texts.plainContent, note.bodyText,
                    note.summary.value_or(QString()), note.transcript.value_or(QString())}
            .join(QLatin1Char(' '))
            .toLower();
    return texts;
}

const NoteTexts& NoteTextsCache::texts(const Note& note)
{
    auto found = _entries.find(note.id);
    if (found != _entries.end() && found->title == note.title && found->content == note.content &&
        found->bodyText == note.bodyText && found->summary == note.summary &&
        found->transcript == note.transcript) {
        return found->texts;
    }
    Entry entry{note.title,   note.content,    note.bodyText,
                note.summary, note.transcript, noteTexts(note)};
    return _entries.insert(note.id, std::move(entry))->texts;
}

void NoteTextsCache::retainOnly(const std::vector<Note>& notes)
{
    QSet<QString> ids;
    ids.reserve(qsizetype(notes.size()));
    for (const auto& note : notes) {
        ids.insert(note.id);
    }
    for (auto it = _entries.begin(); it != _entries.end();) {
        it = ids.contains(it.key()) ? std::next(it) : _entries.erase(it);
    }
}

std::vector<const Note*> filterNotes(const std::vector<Note>& notes,
                                     const std::optional<std::optional<QString>>& notebookUid,
                                     const QString& query, NoteTextsCache& texts)
{
    std::vector<const Note*> kept;
    kept.reserve(notes.size());
    for (const auto& note : notes) {
        if (notebookUid && (!*notebookUid || note.notebookUid != **notebookUid)) {
            continue;
        }
        if (!query.isEmpty() && !texts.texts(note).haystack.contains(query)) {
            continue;
        }
        kept.push_back(&note);
    }
    return kept;
}

std::vector<NoteRowSlot> noteRowSlots(std::vector<const Note*> notes, bool groupByDate)
{
    const auto newestFirst = [](const Note* a, const Note* b) {
        return a->createdAt > b->createdAt;
    };
    const auto firstOther =
        std::stable_partition(notes.begin(), notes.end(), [](const Note* n) { return n->pinned; });
    std::stable_sort(notes.begin(), firstOther, newestFirst);
    std::stable_sort(firstOther, notes.end(), newestFirst);

    std::vector<NoteRowSlot> rows;
    rows.reserve(notes.size() + 2);
    const bool hasPinned = firstOther != notes.begin();
    if (hasPinned) {
        rows.push_back({QStringLiteral("Pinned"), true, {}, nullptr});
        for (auto it = notes.begin(); it != firstOther; ++it) {
            rows.push_back({{}, false, {}, *it});
        }
    }
    if (firstOther == notes.end()) {
        return rows;
    }
    if (!groupByDate) {
        if (hasPinned) {
            rows.push_back({QStringLiteral("Others"), false, {}, nullptr});
        }
        for (auto it = firstOther; it != notes.end(); ++it) {
            rows.push_back({{}, false, {}, *it});
        }
        return rows;
    }
    QDate previousDay;
    for (auto it = firstOther; it != notes.end(); ++it) {
        const QDate day = localDay((*it)->createdAt);
        if (day != previousDay) {
            rows.push_back({noteDayHeader(day), false, day, nullptr});
            previousDay = day;
        }
        rows.push_back({{}, false, {}, *it});
    }
    return rows;
}

} // namespace ketravo
