/*
 * Prepares text for searching and lays notes out as rows. searchQuery() and noteTexts() both
 * lower-case, so a plain contains() ignores case. noteRowSlots() sorts indices rather than the
 * notes, which lets a slot report where its note stands in the input.
 */
#include "ui/home/note_list_rules.h"

#include "notes/note_content.h"
#include "ui/home/home_texts.h"

#include <algorithm>
#include <numeric>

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

std::vector<NoteRowSlot> noteRowSlots(const std::vector<const Note*>& notes, bool groupByDate)
{
    std::vector<std::size_t> order(notes.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    const auto newestFirst = [&notes](std::size_t a, std::size_t b) {
        return notes[a]->createdAt > notes[b]->createdAt;
    };
    // firstOther splits order into pinned and other notes, and the two parts are then sorted
    // apart; the stable sorts keep notes with equal createdAt in their given order.
    const auto firstOther = std::stable_partition(
        order.begin(), order.end(), [&notes](std::size_t i) { return notes[i]->pinned; });
    std::stable_sort(order.begin(), firstOther, newestFirst);
    std::stable_sort(firstOther, order.end(), newestFirst);
    const auto noteSlot = [&notes](std::size_t i) {
        return NoteRowSlot{{}, false, {}, notes[i], i};
    };

    std::vector<NoteRowSlot> rows;
    rows.reserve(notes.size() + 2);
    const bool hasPinned = firstOther != order.begin();
    if (hasPinned) {
        rows.push_back({QStringLiteral("Pinned"), true, {}, nullptr});
        for (auto it = order.begin(); it != firstOther; ++it) {
            rows.push_back(noteSlot(*it));
        }
    }
    // Covers an empty input as well as pinned notes alone, so no header stands without notes.
    if (firstOther == order.end()) {
        return rows;
    }
    if (!groupByDate) {
        if (hasPinned) {
            rows.push_back({QStringLiteral("Others"), false, {}, nullptr});
        }
        for (auto it = firstOther; it != order.end(); ++it) {
            rows.push_back(noteSlot(*it));
        }
        return rows;
    }
    QDate previousDay;
    for (auto it = firstOther; it != order.end(); ++it) {
        const QDate day = localDay(notes[*it]->createdAt);
        // Comparing with the previous day is enough because the notes are sorted by time: two from
        // March 4 and one from March 3 give header, note, note, header, note. previousDay starts
        // invalid, so the first valid day brings a header.
        if (day != previousDay) {
            rows.push_back({noteDayHeader(day), false, day, nullptr});
            previousDay = day;
        }
        rows.push_back(noteSlot(*it));
    }
    return rows;
}

} // namespace ketravo
