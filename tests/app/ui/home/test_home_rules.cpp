// The home shell's rules as tables, without a window.

#include "await_task.h"
#include "ui/home/home_sync_cycle.h"
#include "ui/home/home_texts.h"
#include "ui/home/new_note_sheet_rules.h"
#include "ui/home/note_list_rules.h"
#include "ui/home/task_list_rules.h"

#include <QTest>
#include <stdexcept>

using namespace ketravo;
using namespace ketravo::test;

namespace {

// Five hours east of UTC: local midnight of 5 March 2024 is 4 March, 19:00 UTC.
QDateTime utc(int day, int hour, int minute = 0, int second = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second), Qt::UTC);
}

Note note(QString id, QDateTime created, bool pinned = false)
{
    Note n;
    n.id = std::move(id);
    n.createdAt = std::move(created);
    // Copied from the member because `created` has already been moved from. Both times are equal,
    // so no row can depend on a difference between them.
    n.updatedAt = n.createdAt;
    n.pinned = pinned;
    return n;
}

Task task(QString id, QString title, bool pinned = false)
{
    Task t;
    t.id = std::move(id);
    t.title = std::move(title);
    t.pinned = pinned;
    t.status = QStringLiteral("open");
    return t;
}

// A row as "[Header]" or the note's id.
QStringList describe(const std::vector<NoteRowSlot>& rowSlots)
{
    // A slot either points to a note or carries a header. The brackets keep a header from being
    // mistaken for a note id in the expected lists.
    QStringList rows;
    for (const auto& slot : rowSlots) {
        rows << (slot.note ? slot.note->id : QLatin1Char('[') + slot.header + QLatin1Char(']'));
    }
    return rows;
}

using Notes = std::vector<Note>;
using Tasks = std::vector<Task>;
using Collection = std::optional<std::optional<QString>>;

} // namespace

Q_DECLARE_METATYPE(Notes)
Q_DECLARE_METATYPE(Tasks)
Q_DECLARE_METATYPE(Collection)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(NotePreview)

class TestHomeRules : public QObject
{
    Q_OBJECT

private slots:
    // POSIX counts offsets west of UTC as positive, so "-5" means five hours east. The day headers
    // and due dates below depend on this zone, and it has to be set before any time is converted.
    void initTestCase()
    {
        qputenv("TZ", "XST-5");
        tzset();
    }

    // A count of zero drops the brackets altogether. The casts are needed because a cell must have
    // exactly the column's type, and a plain int would not match qint64.
    void tabLabels_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("label");
        QTest::newRow("zero is the bare word") << qint64(0) << "Notes";
        QTest::newRow("one") << qint64(1) << "Notes (1)";
        QTest::newRow("twelve") << qint64(12) << "Notes (12)";
    }

    void tabLabels()
    {
        QFETCH(qint64, count);
        QFETCH(QString, label);
        QCOMPARE(countedTabLabel("Notes", count), label);
    }

    void newItemTooltips()
    {
        QCOMPARE(newItemTooltip(0), "New note");
        QCOMPARE(newItemTooltip(1), "New task");
    }

    // The initial is the first character as a reader sees it, in upper case, with "?" for a name
    // that is empty or blank. The later rows hold characters that take more than one UTF-16 unit,
    // where cutting off the first QChar would go wrong.
    void avatarInitial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("plain") << "ada lovelace"
                               << "A";
        QTest::newRow("empty") << ""
                               << "?";
        QTest::newRow("white space only") << "  "
                                          << "?";
        QTest::newRow("accented letter") << "élodie"
                                         << "É";
        // The letter and its accent are two code points but one visible character; taking just the
        // first would lose the accent.
        QTest::newRow("combining mark stays with its letter") << "e\u0301mile"
                                                              << "E\u0301";
        // The hand and its skin tone are two code points of two UTF-16 units each, and all four
        // units must stay together.
        QTest::newRow("emoji with skin tone") << "👍🏽 fan"
                                              << "👍🏽";
        QTest::newRow("surrogate pair letter") << "𝒜lice"
                                               << "𝒜";
        // Upper-casing has to work on the string, not on one character, because "ß" becomes the
        // two letters "SS". The initial can thus be longer than the letter it came from.
        QTest::newRow("sharp s grows in upper case") << "ßen"
                                                     << "SS";
    }

    void avatarInitial()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        QCOMPARE(accountInitial(name), initial);
    }

    // The rows fix an order of choice. With cloud AI on, a status that is still in progress wins
    // over any text, as in the first row, which has both a summary and content. After that come a
    // summary that is not empty, the plain content, the trimmed body, and last "Empty note". The
    // flag in the preview is true only for the progress lines.
    void notePreviews_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QString>("plainContent");
        QTest::addColumn<QString>("bodyText");
        QTest::addColumn<NotePreview>("preview");
        const std::optional<QString> none;
        const std::optional<QString> summary("The gist");
        QTest::newRow("transcribing with cloud AI") << "transcribing" << true << summary << "words"
                                                    << "" << NotePreview{"Transcribing…", true};
        QTest::newRow("summarizing") << "summarizing" << true << none << ""
                                     << "" << NotePreview{"Summarizing…", true};
        QTest::newRow("waiting to transcribe") << "pending_transcription" << true << none << ""
                                               << "" << NotePreview{"Waiting to transcribe…", true};
        QTest::newRow("waiting to summarize") << "pending_summary" << true << none << ""
                                              << "" << NotePreview{"Waiting to summarize…", true};
        // The same status with cloud AI off must not promise progress, so the words that are
        // already there are shown.
        QTest::newRow("processing without cloud AI shows the words")
            << "transcribing" << false << none << "words"
            << "" << NotePreview{"words", false};
        QTest::newRow("summary first") << "ready" << true << summary << "words"
                                       << "body" << NotePreview{"The gist", false};
        // A summary can be present and yet empty; testing only for its presence would give a blank
        // preview.
        QTest::newRow("empty summary skipped")
            << "ready" << false << std::optional<QString>("") << "words"
            << "" << NotePreview{"words", false};
        QTest::newRow("stored plain body last") << "draft" << false << none << ""
                                                << " body " << NotePreview{"body", false};
        QTest::newRow("nothing at all") << "error" << true << none << ""
                                        << "  " << NotePreview{"Empty note", false};
    }

    void notePreviews()
    {
        QFETCH(QString, status);
        QFETCH(bool, cloud);
        QFETCH(std::optional<QString>, summary);
        QFETCH(QString, plainContent);
        QFETCH(QString, bodyText);
        QFETCH(NotePreview, preview);
        Note n = note("n", utc(4, 10));
        n.status = status;
        n.summary = summary;
        n.bodyText = bodyText;
        // The plain content is handed in ready made and not taken from the note, so this rule does
        // no stripping of markup itself.
        QCOMPARE(notePreview(n, plainContent, cloud), preview);
    }

    void noteSearch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<Collection>("notebook");
        QTest::addColumn<QStringList>("kept");
        // The filter has three states. An empty outer optional means no filter, an outer one
        // holding a uid means that notebook, and an outer one holding an empty inner optional
        // means a notebook that was chosen but has no server uid.
        const Collection all;
        QTest::newRow("no search keeps all") << "" << all << QStringList{"t", "c", "b", "s", "r"};
        QTest::newRow("blank search keeps all")
            << "   " << all << QStringList{"t", "c", "b", "s", "r"};
        QTest::newRow("title") << "kickoff" << all << QStringList{"t"};
        QTest::newRow("rich content words, not markup") << "agenda" << all << QStringList{"c"};
        // "strong" occurs only as a tag in the content of note "c", so a hit would mean that raw
        // markup had been searched.
        QTest::newRow("markup is no match") << "strong" << all << QStringList{};
        QTest::newRow("stored plain body") << "groceries" << all << QStringList{"b"};
        QTest::newRow("summary") << "quarterly" << all << QStringList{"s"};
        QTest::newRow("trimmed, any case, transcript") << "  Budget " << all << QStringList{"r"};
        QTest::newRow("notebook filter")
            << "" << Collection(QString("nb1")) << QStringList{"t", "s"};
        QTest::newRow("notebook and search")
            << "quarterly" << Collection(QString("nb1")) << QStringList{"s"};
        // Notes "c" and "b" are given no notebook, but they must not appear here. Comparing an
        // absent uid with an absent uid would wrongly count them as members of the chosen
        // notebook.
        QTest::newRow("notebook without a server uid yet")
            << "" << Collection(std::optional<QString>()) << QStringList{};
    }

    void noteSearch()
    {
        QFETCH(QString, search);
        QFETCH(Collection, notebook);
        QFETCH(QStringList, kept);
        // Each id hints at the one field that holds the note's searchable words: title, content,
        // body, summary or transcript. A row that keeps a single note therefore shows which field
        // was matched.
        Notes notes{note("t", utc(4, 1)), note("c", utc(4, 2)), note("b", utc(4, 3)),
                    note("s", utc(4, 4)), note("r", utc(4, 5))};
        notes[0].title = "Kickoff";
        notes[0].notebookUid = "nb1";
        notes[1].content = "<p><strong>Agenda</strong> for today</p>";
        notes[2].bodyText = "Groceries";
        notes[3].summary = "Quarterly numbers";
        notes[3].notebookUid = "nb1";
        notes[4].transcript = "we talked about the budget";
        notes[4].notebookUid = "nb2";
        QStringList result;
        // filterNotes() returns positions in `notes`, in their given order, and obtains the
        // searchable text through the callback by position. The positions are turned into ids here
        // for comparison.
        for (const std::size_t i :
             filterNotes(notes, notebook, searchQuery(search),
                         [&](std::size_t i) { return noteTexts(notes[i]).haystack; })) {
            result << notes[i].id;
        }
        QCOMPARE(result, kept);
    }

    // Pinned notes come first under their own header, and within each group the newest created
    // note leads. In `mixed` the pinned notes are from 2 and 1 March and the others from 4 and 3
    // March, hence pinNew, pinOld, new, old. "Others" appears only beside pinned notes and only
    // without grouping by date.
    void noteRows_data()
    {
        QTest::addColumn<Notes>("notes");
        QTest::addColumn<bool>("groupByDate");
        QTest::addColumn<QStringList>("rows");
        const Notes mixed{note("old", utc(3, 10)), note("pinOld", utc(1, 10), true),
                          note("new", utc(4, 10)), note("pinNew", utc(2, 10), true)};
        const Notes unpinned{note("a", utc(4, 10)), note("b", utc(3, 10))};
        QTest::newRow("no pinned, no grouping: no headers")
            << unpinned << false << QStringList{"a", "b"};
        QTest::newRow("pinned and others, newest created first")
            << mixed << false
            << QStringList{"[Pinned]", "pinNew", "pinOld", "[Others]", "new", "old"};
        // With nothing below the pinned notes there must be no empty "Others" header.
        QTest::newRow("only pinned")
            << Notes{note("p", utc(4, 1), true)} << false << QStringList{"[Pinned]", "p"};
        // Day headers apply to the unpinned notes only; the pinned ones stay in one block although
        // they are from different days.
        QTest::newRow("grouped: day headers replace Others")
            << mixed << true << QStringList{"[Pinned]", "pinNew",        "pinOld", "[Mon March 4]",
                                            "new",      "[Sun March 3]", "old"};
        // The two UTC dates differ, but five hours later they are 23:59:59 and 00:00 of the same
        // local 4 March, so one header covers both.
        QTest::newRow("grouped: one header for one local day")
            << Notes{note("late", utc(4, 18, 59, 59)), note("early", utc(3, 19, 0))} << true
            << QStringList{"[Mon March 4]", "late", "early"};
        // Here the UTC date is the same and the local one is not: 18:59:59 becomes 23:59:59 on 4
        // March, and one second later is midnight of 5 March. The input is oldest first, so the
        // row also checks the sorting.
        QTest::newRow("grouped: around local midnight, two headers")
            << Notes{note("before", utc(4, 18, 59, 59)), note("after", utc(4, 19, 0))} << true
            << QStringList{"[Tue March 5]", "after", "[Mon March 4]", "before"};
        // Both notes are from the same day. A grouping that remembered the day of the pinned note
        // would leave out the header that the first unpinned note needs.
        QTest::newRow("grouped: first other under its own day after a pinned one")
            << Notes{note("p", utc(4, 10), true), note("o", utc(4, 9))} << true
            << QStringList{"[Pinned]", "p", "[Mon March 4]", "o"};
    }

    void noteRows()
    {
        QFETCH(Notes, notes);
        QFETCH(bool, groupByDate);
        QFETCH(QStringList, rows);
        // The rule works on pointers into `notes`, so that vector must stay unchanged until the
        // rows have been described.
        std::vector<const Note*> pointers;
        for (const auto& n : notes) {
            pointers.push_back(&n);
        }
        QCOMPARE(describe(noteRowSlots(pointers, groupByDate)), rows);
    }

    // The checks go from wide to narrow. With no items at all the search is ignored, as with "x"
    // in the first row; next comes an empty collection, which is named; only then is the search
    // blamed. The search is quoted as typed, blanks included, even though matching trims it.
    void emptyTexts_data()
    {
        QTest::addColumn<qint64>("all");
        QTest::addColumn<qint64>("inCollection");
        QTest::addColumn<std::optional<QString>>("collection");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("tasks");
        const std::optional<QString> none;
        QTest::newRow("nothing at all") << qint64(0) << qint64(0) << none << "x"
                                        << "No notes yet. Tap + to create one."
                                        << "No tasks yet. Type one above to start.";
        QTest::newRow("none in the collection")
            << qint64(3) << qint64(0) << std::optional<QString>("Work") << ""
            << "No notes in “Work” yet."
            << "No tasks in “Work” yet.";
        QTest::newRow("none matching, as typed") << qint64(3) << qint64(3) << none << " Budget "
                                                 << "No notes match “ Budget ”."
                                                 << "No tasks match “ Budget ”.";
        QTest::newRow("none matching in the collection")
            << qint64(3) << qint64(2) << std::optional<QString>("Work") << "zzz"
            << "No notes match “zzz”."
            << "No tasks match “zzz”.";
    }

    void emptyTexts()
    {
        QFETCH(qint64, all);
        QFETCH(qint64, inCollection);
        QFETCH(std::optional<QString>, collection);
        QFETCH(QString, search);
        QFETCH(QString, notes);
        QFETCH(QString, tasks);
        // One row drives both texts, so notes and tasks have to choose their case by the same
        // counts.
        QCOMPARE(notesEmptyText({all, inCollection}, collection, search), notes);
        QCOMPARE(tasksEmptyText({all, inCollection}, collection, search), tasks);
    }

    // Pinned tasks move to the front and the rest keep the order in which they arrived: 1, 2, 3, 4
    // with 3 pinned gives 3, 1, 2, 4. Unlike the notes, tasks are not sorted by time.
    void visibleTaskOrder_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<Collection>("list");
        QTest::addColumn<QStringList>("visible");
        QTest::newRow("pinned first, stream order kept")
            << "" << Collection() << QStringList{"3", "1", "2", "4"};
        QTest::newRow("list filter") << "" << Collection(QString("L1")) << QStringList{"3", "1"};
        // Tasks 2 and 4 are given no list, and they must not be taken for members of a chosen list
        // that has no uid.
        QTest::newRow("list without a server uid yet")
            << "" << Collection(std::optional<QString>()) << QStringList{};
        QTest::newRow("search in notes") << "  MILK" << Collection() << QStringList{"2"};
        QTest::newRow("search in the list name")
            << "errands" << Collection() << QStringList{"3", "1"};
    }

    void visibleTaskOrder()
    {
        QFETCH(QString, search);
        QFETCH(Collection, list);
        QFETCH(QStringList, visible);
        Tasks tasks{task("1", "Call"), task("2", "Shop"), task("3", "Pay", true),
                    task("4", "Read")};
        tasks[0].listUid = "L1";
        tasks[0].listName = "Errands";
        tasks[2].listUid = "L1";
        tasks[2].listName = "Errands";
        // Only this task has notes, so the search for "  MILK" also shows that blanks are trimmed
        // and case is ignored.
        tasks[1].notes = "milk and bread";
        QStringList result;
        for (const std::size_t i :
             visibleTasks(tasks, list, searchQuery(search),
                          [&](std::size_t i) { return taskSearchText(tasks[i]); })) {
            result << tasks[i].id;
        }
        QCOMPARE(result, visible);
    }

    // `to` is the position the item has in the finished list, not a gap to insert before. Moving 1
    // to 2 therefore swaps "2" and "3", and moving 0 to 4 puts the first id at the very end of
    // five.
    void reorder_data()
    {
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("third to the top")
            << qsizetype(2) << qsizetype(0) << QStringList{"3", "1", "2", "4", "5"};
        QTest::newRow("first to the end")
            << qsizetype(0) << qsizetype(4) << QStringList{"2", "3", "4", "5", "1"};
        QTest::newRow("one down") << qsizetype(1) << qsizetype(2)
                                  << QStringList{"1", "3", "2", "4", "5"};
        QTest::newRow("own place") << qsizetype(3) << qsizetype(3) << QStringList{};
        // Five ids have positions 0 to 4, so 5 is the first one outside. It gives no new order,
        // just like a move to the item's own place.
        QTest::newRow("out of range") << qsizetype(5) << qsizetype(0) << QStringList{};
    }

    void reorder()
    {
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        QFETCH(QStringList, order);
        const auto result = reorderedIds({"1", "2", "3", "4", "5"}, from, to);
        // An absent result is folded into an empty list, which is why the rows without a move
        // expect an empty list and not the unchanged order.
        QCOMPARE(result.value_or(QStringList{}), order);
    }

    void taskRowTexts()
    {
        Task t = task("1", "");
        QCOMPARE(taskRowTitle(t), "New Task");
        t.title = "Pay rent";
        QCOMPARE(taskRowTitle(t), "Pay rent");
        QCOMPARE(formatTaskDueDate(std::nullopt), "");
        // 19:30 UTC on 4 March is 00:30 on 5 March in local time, so the due date is the local
        // day, written month first with leading zeros.
        QCOMPARE(formatTaskDueDate(utc(4, 19, 30)), "03/05");
        QCOMPARE(formatTaskDueDate(QDateTime(QDate(2024, 11, 9), QTime(8, 0))), "11/09");
    }

    // The height starts at 55 percent of the window, is cut to the room above the keyboard, and is
    // finally raised to 280 if it is less. In the third row 1000 - 20 - 500 leaves 480, of which
    // 472 is used, so 8 stay free. In the last row the room is only 172, and the minimum wins over
    // it.
    void sheetHeight_data()
    {
        QTest::addColumn<double>("window");
        QTest::addColumn<double>("inset");
        QTest::addColumn<double>("keyboard");
        QTest::addColumn<double>("height");
        QTest::newRow("55 percent") << 1000.0 << 0.0 << 0.0 << 550.0;
        QTest::newRow("at least 280") << 400.0 << 0.0 << 0.0 << 280.0;
        QTest::newRow("no more than the room above the keyboard")
            << 1000.0 << 20.0 << 500.0 << 472.0;
        QTest::newRow("room below 280 gives 280") << 600.0 << 20.0 << 400.0 << 280.0;
    }

    void sheetHeight()
    {
        QFETCH(double, window);
        QFETCH(double, inset);
        QFETCH(double, keyboard);
        QFETCH(double, height);
        // QCOMPARE allows doubles a tiny relative difference, so the rounding in a product such as
        // 0.55 times 1000 does no harm.
        QCOMPARE(newNoteSheetHeight(window, inset, keyboard), height);
    }

    // Closing creates a note if a trimmed title or a body is there. While a recording runs it
    // creates none even with text typed in, since that would leave a second note beside the
    // recorded one.
    void sheetClosing_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("creates");
        QTest::addColumn<QString>("noteTitle");
        QTest::newRow("nothing typed") << false << ""
                                       << "" << false << "";
        QTest::newRow("blank title only") << false << "   "
                                          << "" << false << "";
        QTest::newRow("title only, trimmed") << false << " Plan "
                                             << "" << true << "Plan";
        QTest::newRow("body only") << false << ""
                                   << "words" << true << "";
        QTest::newRow("recording keeps the text for the flow") << true << "Plan"
                                                               << "words" << false << "";
    }

    void sheetClosing()
    {
        QFETCH(bool, recording);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, creates);
        QFETCH(QString, noteTitle);
        const auto created = newNoteOnClose(recording, title, body);
        QCOMPARE(created.has_value(), creates);
        // Rows that create nothing still fill in a title cell, but it is never compared. The title
        // is expected trimmed and the body exactly as typed.
        if (created) {
            QCOMPARE(created->title, noteTitle);
            QCOMPARE(created->body, body);
        }
    }

    // A value of -1 matches no step, so the first row runs through. In the second, step 3 is still
    // listed because it notes its number before it throws, and steps 4 to 8 must not start.
    void syncCycle_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QList<int>>("ran");
        QTest::newRow("all nine in order") << -1 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("a failing step ends the cycle") << 3 << QList<int>{0, 1, 2, 3};
    }

    void syncCycle()
    {
        QFETCH(int, failing);
        QFETCH(QList<int>, ran);
        QList<int> steps;
        std::vector<SyncStep> cycle;
        for (int i = 0; i < 9; ++i) {
            // `i` is captured by value because the steps run after the loop has ended. The
            // closures stay in `cycle`, which keeps their captures alive while the coroutines run.
            cycle.push_back([&steps, failing, i]() -> QCoro::Task<void> {
                steps << i;
                if (i == failing) {
                    throw std::runtime_error("offline");
                }
                co_return;
            });
        }
        bool failed = false;
        // The error must reach the caller of runSyncCycle(); a cycle that swallowed it would look
        // like a completed one.
        try {
            awaitTask(runSyncCycle(cycle));
        } catch (const std::runtime_error&) {
            failed = true;
        }
        QCOMPARE(failed, failing >= 0);
        QCOMPARE(steps, ran);
        steps.clear();
        if (failed) {
            // After a failure a new cycle must start normally, so no failed state may linger. It
            // holds just step 0, which does not throw. The temporary vector lives until the end of
            // this statement, and awaitTask() has finished by then.
            awaitTask(runSyncCycle(std::vector<SyncStep>(cycle.begin(), cycle.begin() + 1)));
            QCOMPARE(steps, QList<int>{0});
        }
    }
};

QTEST_GUILESS_MAIN(TestHomeRules)
#include "test_home_rules.moc"
