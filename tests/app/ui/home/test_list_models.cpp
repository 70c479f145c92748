// The list models keep rows in place: an edit is one dataChanged, a sync keeps the identity of
// the rows it does not touch, and any new list is reached through inserts, moves and removals.
// The models are fed as the repositories' streams feed them, unchanged records shared between
// lists, and must show what a model fed the same list afresh shows.

#include "ui/common/keyed_list_model.h"
#include "ui/home/notes_list_model.h"
#include "ui/home/tasks_list_model.h"

#include <QAbstractItemModelTester>
#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <random>

using namespace ketravo;

namespace {

// The smallest row that can show both kinds of change: the key is the row's identity, the value
// its content. The same key with another value is an edit; another key is another row.
struct PlainRow
{
    QString key;
    int value = 0;

    // Compares key and value, so the check of whole row lists in largeLists() also catches an edit
    // that never reached the model.
    friend bool operator==(const PlainRow&, const PlainRow&) = default;
};

class PlainModel : public KeyedListModel<PlainRow>
{
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        const PlainRow* row = rowAt(index);
        // An invalid index gives no row and thus an empty QVariant. The display role returns the
        // key, which lets a persistent index be asked which row it now stands for.
        return row && role == Qt::DisplayRole ? QVariant(row->key) : QVariant();
    }
};

// Every signal a view reacts to, counted.
struct Changes
{
    // The spies listen from construction on, so build this after the first fill and before the
    // change under test. They count signals, not rows: removing 2800 adjacent rows in one step
    // counts as one.
    explicit Changes(QAbstractItemModel& model)
        : changed(&model, &QAbstractItemModel::dataChanged)
        , inserted(&model, &QAbstractItemModel::rowsInserted)
        , removed(&model, &QAbstractItemModel::rowsRemoved)
        , moved(&model, &QAbstractItemModel::rowsMoved)
        , reset(&model, &QAbstractItemModel::modelReset)
    {}

    QSignalSpy changed;
    QSignalSpy inserted;
    QSignalSpy removed;
    QSignalSpy moved;
    QSignalSpy reset;
};

QDateTime at(int hour)
{
    // UTC keeps the times the same in every time zone. The hour must be 0 to 23, or the time is
    // invalid; later moments are made with addSecs().
    return QDateTime(QDate(2024, 3, 4), QTime(hour, 0), Qt::UTC);
}

// Creation and update share one time, so note("a", 9) is "Note a", made and last changed at 09:00.
// Nothing here sorts: callers pass the notes in the order they want shown.
Note note(const QString& id, int hour, bool pinned = false)
{
    Note n;
    n.id = id;
    n.title = QStringLiteral("Note ") + id;
    n.createdAt = at(hour);
    n.updatedAt = n.createdAt;
    n.pinned = pinned;
    return n;
}

Task task(const QString& id)
{
    Task t;
    t.id = id;
    t.title = QStringLiteral("Task ") + id;
    t.status = QStringLiteral("open");
    return t;
}

// Publishes lists as the repositories' streams do: a record equal to the one published
// before under its id stays the very same object, any other is a new one.
template <typename Record> class Stream
{
public:
    // Looks each record up in the previous list by id and reuses the old pointer only if the whole
    // record is equal. Editing one note of three therefore yields two shared pointers and one new
    // one. All rows go into a single chunk.
    RowList<Record> publish(const std::vector<Record>& records)
    {
        QHash<QString, std::shared_ptr<const Record>> published;
        auto chunk = std::make_shared<typename RowList<Record>::Chunk>();
        for (const Record& record : records) {
            // An id not published before gives a null pointer, which the check below turns into a
            // new object.
            const auto before = _published.value(record.id);
            auto row =
                before && *before == record ? before : std::make_shared<const Record>(record);
            // The chunk takes its copy of the pointer first, because the next line moves it into
            // the map.
            chunk->push_back(row);
            published.insert(record.id, std::move(row));
        }
        // Only this list is remembered: a record that drops out and returns later is a new object,
        // even if its content is the same.
        _published = std::move(published);
        return RowList<Record>({chunk});
    }

private:
    QHash<QString, std::shared_ptr<const Record>> _published;
};

QStringList keysOf(const PlainModel& model)
{
    QStringList keys;
    for (const auto& row : model.rows()) {
        keys << row.key;
    }
    return keys;
}

// All rows get the same value, so calling this again with another value edits every key that
// stays.
std::vector<PlainRow> plainRows(const QStringList& keys, int value = 0)
{
    std::vector<PlainRow> rows;
    for (const auto& key : keys) {
        rows.push_back({key, value});
    }
    return rows;
}

} // namespace

class TestListModels : public QObject
{
    Q_OBJECT

private slots:
    // The expected number is the fewest moves possible: all rows except the longest set already in
    // the right relative order. With the top row sent to the end, b, c, d and e keep their order
    // and only a moves. With the ends swapped only b, c and d do, so a and e cost two.
    void moves_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("moves");
        QTest::newRow("top row to the end")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"b", "c", "d", "e", "a"} << 1;
        QTest::newRow("last row to the top")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"e", "a", "b", "c", "d"} << 1;
        QTest::newRow("third to the top")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"c", "a", "b", "d", "e"} << 1;
        QTest::newRow("one down by one")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"a", "c", "b", "d", "e"} << 1;
        QTest::newRow("swap of the ends")
            << QStringList{"a", "b", "c", "d", "e"} << QStringList{"e", "b", "c", "d", "a"} << 2;
    }

    // A drag or a pin moves one row; the view must see one move, not a shuffle of its neighbours.
    void moves()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, moves);
        PlainModel model;
        // The tester follows the model's signals and checks them against its contents, failing the
        // test on a mismatch such as a wrong row count. It is attached before the first fill, so
        // it sees both lists.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows(plainRows(before));
        Changes changes(model);
        model.setRows(plainRows(after));
        QCOMPARE(keysOf(model), after);
        QCOMPARE(changes.moved.count(), moves);
        // Counts cannot be negative, so a sum of zero means that none of the three happened.
        QCOMPARE(changes.inserted.count() + changes.removed.count() + changes.reset.count(), 0);
    }

    void largeLists_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("changed");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("reset");
        QTest::newRow("one edit") << "edit" << 1 << 0 << 0 << 0;
        QTest::newRow("one new row") << "insert" << 0 << 1 << 0 << 0;
        // The 2800 rows lie side by side, so they leave in one removal.
        QTest::newRow("a block removed") << "block" << 0 << 0 << 1 << 0;
        // Of 3000 rows 1000 stay, and the other 2000 go in 1000 separate pairs: k1 and k2, k4 and
        // k5, and so on. That many runs is what calls for the reset.
        QTest::newRow("every third kept") << "thirds" << 0 << 0 << 0 << 1;
        QTest::newRow("a block added") << "grown by half" << 0 << 1 << 0 << 0;
        // From 200 rows to 3000, which adds fourteen times the first size. The new rows form only
        // two runs, k100 to k1499 and k1600 to k2999, so here it is the growth and not the scatter
        // that leads to a reset.
        QTest::newRow("grown fourteenfold") << "grown fourteenfold" << 0 << 0 << 0 << 1;
    }

    // A list of thousands: an edit or a block stays in place; a change scattered over
    // more runs than the views handle well one by one, or a list that grows many times
    // over (a search erased), resets once.
    void largeLists()
    {
        QFETCH(QString, change);
        QFETCH(int, changed);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, reset);
        QStringList keys;
        for (int i = 0; i < 3000; ++i) {
            keys << QStringLiteral("k%1").arg(i);
        }
        PlainModel model;
        // The two growing cases start from a part of this list and end with all of it; the others
        // start from all of it and change it below.
        std::vector<PlainRow> next = plainRows(keys);
        if (change == "grown by half") {
            model.setRows(plainRows(keys.mid(0, 2000)));
        } else if (change == "grown fourteenfold") {
            model.setRows(plainRows(keys.mid(0, 100) + keys.mid(1500, 100)));
        } else {
            model.setRows(next);
        }
        if (change == "edit") {
            next[1500].value = 1;
        } else if (change == "insert") {
            next.insert(next.begin() + 1500, {QStringLiteral("new"), 0});
        } else if (change == "block") {
            // Takes out k100 to k2899 and leaves 100 rows at each end.
            next.erase(next.begin() + 100, next.begin() + 2900);
        } else if (change == "thirds") {
            std::erase_if(next,
                          [](const PlainRow& row) { return row.key.mid(1).toInt() % 3 != 0; });
        }
        Changes changes(model);
        model.setRows(next);
        QVERIFY(model.rows() == next);
        QCOMPARE(changes.changed.count(), changed);
        QCOMPARE(changes.inserted.count(), inserted);
        QCOMPARE(changes.removed.count(), removed);
        QCOMPARE(changes.reset.count(), reset);
        QCOMPARE(changes.moved.count(), 0);
    }

    // Any new list: the rows end equal to it and every persistent index still points at its key.
    void randomSyncsKeepIdentity()
    {
        // A fixed seed repeats the same rounds on each run of a build, so a failure can be
        // reproduced.
        std::mt19937 random(20240304);
        PlainModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList keys;
        for (int round = 0; round < 300; ++round) {
            QStringList next;
            for (const auto& key : keys) {
                // Drops about one key in five. With 1.5 new keys a round on average, the list
                // settles around seven or eight rows, small enough to become empty at times.
                if (random() % 5 != 0) {
                    next << key;
                }
            }
            // Shuffles only a leading part of random length, so rounds range from no reordering to
            // a full one. The added 1 allows the whole list and avoids a modulo by zero when it is
            // empty.
            std::shuffle(next.begin(), next.begin() + qsizetype(random() % (next.size() + 1)),
                         random);
            const int added = int(random() % 4);
            for (int i = 0; i < added; ++i) {
                next.insert(qsizetype(random() % (next.size() + 1)),
                            QStringLiteral("k%1-%2").arg(round).arg(i));
            }
            // Taken before the new list is set, so held[i] belongs to before[i].
            std::vector<QPersistentModelIndex> held;
            for (int row = 0; row < model.rowCount(); ++row) {
                held.emplace_back(model.index(row));
            }
            const QStringList before = keys;
            // The round number is the value, so every row that stays is also edited, and edits are
            // mixed with moves, inserts and removals.
            auto rows = plainRows(next, round);
            model.setRows(rows);
            QCOMPARE(keysOf(model), next);
            for (size_t i = 0; i < held.size(); ++i) {
                // An index may turn invalid only if its key is gone from the new list. A reset
                // would invalidate them all and so fail here as soon as one key was kept.
                if (held[i].isValid()) {
                    QCOMPARE(held[i].data().toString(), before[qsizetype(i)]);
                } else {
                    QVERIFY(!next.contains(before[qsizetype(i)]));
                }
            }
            keys = next;
        }
    }

    void noteEditChangesOneRow()
    {
        NotesListModel model;
        Stream<Note> stream;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<Note> notes{note("a", 9), note("b", 8), note("c", 7)};
        model.setNotes(stream.publish(notes));
        const QPersistentModelIndex heldA(model.index(0));
        const QPersistentModelIndex heldC(model.index(2));
        Changes changes(model);

        notes[1].title = QStringLiteral("Renamed elsewhere");
        // The edited note is now newer than "a" at 09:00, yet it is published in second place and
        // must stay there: the model keeps the order it is given.
        notes[1].updatedAt = at(10);
        model.setNotes(stream.publish(notes));

        QCOMPARE(changes.changed.count(), 1);
        // The first two arguments of dataChanged are the first and last index of the range; both
        // at row 1 means that the neighbours were not included.
        QCOMPARE(changes.changed.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.changed.first().at(1).toModelIndex().row(), 1);
        QCOMPARE(changes.inserted.count() + changes.removed.count() + changes.moved.count() +
                     changes.reset.count(),
                 0);
        QCOMPARE(model.index(1).data(NotesListModel::TitleRole).toString(), "Renamed elsewhere");
        QCOMPARE(heldA.row(), 0);
        QCOMPARE(heldC.row(), 2);
    }

    void noteSyncKeepsOtherRows()
    {
        NotesListModel model;
        Stream<Note> stream;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setNotes(stream.publish({note("a", 9), note("b", 8, true), note("c", 7)}));
        // [Pinned] b [Others] a c
        QCOMPARE(model.rowCount(), 5);
        // Looked up by id because headings take up rows too: the rows are Pinned, b, Others, a, c,
        // which puts b at 1 and c at 4.
        const QPersistentModelIndex heldB(model.index(model.rowOfNote("b")));
        const QPersistentModelIndex heldC(model.index(model.rowOfNote("c")));
        Changes changes(model);

        model.setNotes(stream.publish({note("new", 10), note("b", 8, true), note("c", 7)}));

        QCOMPARE(changes.reset.count(), 0);
        QCOMPARE(changes.changed.count(), 0);
        // "new" takes the very place of "a", but as another note it has to arrive as one insert
        // and one removal, not as an edit of the old row.
        QCOMPARE(changes.inserted.count(), 1);
        QCOMPARE(changes.removed.count(), 1);
        QCOMPARE(heldB.data(NotesListModel::NoteIdRole).toString(), "b");
        QCOMPARE(heldC.data(NotesListModel::NoteIdRole).toString(), "c");
        QCOMPARE(model.rowOfNote("new"), 3);
    }

    void notePreviewFollowsTheCloudChoice()
    {
        NotesListModel model;
        Stream<Note> stream;
        Note processing = note("a", 9);
        processing.status = QStringLiteral("transcribing");
        processing.content = QStringLiteral("<p>Draft words</p>");
        model.setNotes(stream.publish({processing, note("b", 8)}));
        QCOMPARE(model.index(0).data(NotesListModel::PreviewRole).toString(), "Draft words");
        Changes changes(model);
        // No list is published here: the setting alone has to refresh the rows. While cloud use is
        // off the preview shows the note's text without its tags; once it is on, the state is
        // shown instead.
        model.setCloudAllowed(true);
        QCOMPARE(model.index(0).data(NotesListModel::PreviewRole).toString(), "Transcribing…");
        QVERIFY(model.index(0).data(NotesListModel::ProcessingRole).toBool());
        // Only the note being transcribed changes; "b" reads the same either way and must not be
        // signalled.
        QCOMPARE(changes.changed.count(), 1);
    }

    void noteSearchNarrowsInPlace()
    {
        NotesListModel model;
        Stream<Note> stream;
        std::vector<Note> notes{note("a", 9), note("b", 8), note("c", 7)};
        notes[1].transcript = QStringLiteral("the budget");
        model.setNotes(stream.publish(notes));
        const QPersistentModelIndex heldB(model.index(1));
        Changes changes(model);
        // The leading blank and the capital are ignored, and the match comes from the transcript,
        // as neither the titles nor the other fields hold the word.
        model.setSearchText(QStringLiteral(" Budget"));
        QCOMPARE(model.rowCount(), 1);
        // With "a" filtered out, "b" moves up from row 1 to row 0 and its index follows.
        QCOMPARE(heldB.row(), 0);
        QCOMPARE(changes.reset.count(), 0);
        model.setSearchText({});
        QCOMPARE(model.rowCount(), 3);
    }

    // Edits, pins, new and removed notes, one at a time while the search and the grouping
    // change: the rows always read as a fresh model's, and nothing resets.
    void randomSyncsMatchAFreshModel()
    {
        std::mt19937 random(20240305);
        NotesListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        Stream<Note> stream;
        const QStringList words{"alpha", "beta", "gamma"};
        const auto word = [&] { return words[qsizetype(random() % words.size())]; };
        int clock = 0;
        const auto newNote = [&] {
            // The id uses the clock before it is raised and the update time uses it after, so the
            // first note is n0 at one second. As the clock only goes up, neither an id nor an
            // update time is ever given twice.
            Note n = note(QStringLiteral("n%1").arg(clock), 0);
            // 200000 seconds is a little over two days, so creation times fall on three dates, 4
            // to 6 March.
            n.createdAt = at(0).addSecs(qint64(random() % 200000));
            n.updatedAt = at(0).addSecs(++clock);
            n.content = QStringLiteral("<p>%1</p>").arg(word());
            return n;
        };
        std::vector<Note> notes;
        for (int i = 0; i < 20; ++i) {
            notes.push_back(newNote());
        }
        QString search;
        bool groupByDate = false;
        Changes changes(model);
        for (int round = 0; round < 400; ++round) {
            // This reference into the vector is dead once a case adds or erases a note, so those
            // cases must not use it afterwards.
            Note& picked = notes[random() % notes.size()];
            switch (random() % 6) {
            case 0:
                notes.push_back(newNote());
                break;
            case 1:
                // One note always stays, because picking a note takes the remainder by the list's
                // size.
                if (notes.size() > 1) {
                    notes.erase(notes.begin() + (&picked - notes.data()));
                }
                break;
            case 2:
                picked.pinned = !picked.pinned;
                picked.updatedAt = at(0).addSecs(++clock);
                break;
            case 3:
                // Half of these rounds clear the search, so the list widens as well as narrows.
                search = random() % 2 ? word() : QString();
                model.setSearchText(search);
                break;
            case 4:
                groupByDate = !groupByDate;
                model.setGroupByDate(groupByDate);
                break;
            default:
                picked.title = word();
                picked.summary = word();
                picked.content = QStringLiteral("<p>%1</p>").arg(word());
                picked.updatedAt = at(0).addSecs(++clock);
                break;
            }
            // Newest first, so a note just edited or pinned goes to the top. Update times are
            // unique, so there is only one possible order.
            std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
                return a.updatedAt > b.updatedAt;
            });
            model.setNotes(stream.publish(notes));

            NotesListModel fresh;
            // The fresh model needs a stream of its own: sharing no records with the old one, it
            // cannot depend on what was published before.
            Stream<Note> freshStream;
            fresh.setSearchText(search);
            fresh.setGroupByDate(groupByDate);
            fresh.setNotes(freshStream.publish(notes));
            // The long-lived model got here by 400 small steps, the fresh one in a single fill;
            // any step that left a stale row shows up as a difference, and the message names the
            // round.
            QVERIFY2(model.rows() == fresh.rows(),
                     qPrintable(QStringLiteral("round %1").arg(round)));
        }
        // The spies cover the whole loop, so one reset in any round fails the test.
        QCOMPARE(changes.reset.count(), 0);
    }

    // Edits that move no note reach their rows and the search; a note in the place of
    // another is not taken for it.
    void editsInPlaceReachRowsAndSearch()
    {
        NotesListModel model;
        Stream<Note> stream;
        std::vector<Note> notes{note("a", 3), note("b", 2), note("c", 1)};
        model.setNotes(stream.publish(notes));
        Changes changes(model);

        // The update times are left alone on purpose of the check: a changed title must be noticed
        // without a newer time beside it.
        notes[1].title = QStringLiteral("Budget");
        notes[2].title = QStringLiteral("Plans");
        model.setNotes(stream.publish(notes));
        // The two edited rows are neighbours, yet each is signalled by itself.
        QCOMPARE(changes.changed.count(), 2);
        QCOMPARE(model.index(1).data(NotesListModel::TitleRole).toString(), "Budget");
        model.setSearchText(QStringLiteral("budget"));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.index(0).data(NotesListModel::NoteIdRole).toString(), "b");

        // "d" takes the second place with the same time as "b" while the search is on. If it were
        // taken for "b", the old match for "budget" would keep a row visible.
        notes[1] = note("d", 2);
        model.setNotes(stream.publish(notes));
        QCOMPARE(model.rowCount(), 0);
        model.setSearchText({});
        QCOMPARE(model.index(1).data(NotesListModel::NoteIdRole).toString(), "d");
        QCOMPARE(changes.reset.count(), 0);
    }

    void taskEditAndReorder()
    {
        TasksListModel model;
        Stream<Task> stream;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<Task> tasks{task("1"), task("2"), task("3"), task("4")};
        model.setTasks(stream.publish(tasks));
        const QPersistentModelIndex held(model.index(1));
        Changes changes(model);

        tasks[3].status = QStringLiteral("completed");
        model.setTasks(stream.publish(tasks));
        QCOMPARE(changes.changed.count(), 1);
        QVERIFY(model.index(3).data(TasksListModel::CompletedRole).toBool());

        // Rotates the first three so that the third comes first: 1, 2, 3, 4 becomes 3, 1, 2, 4.
        // That is one move for the view, and the held "2" goes from row 1 to row 2.
        std::rotate(tasks.begin(), tasks.begin() + 2, tasks.begin() + 3);
        model.setTasks(stream.publish(tasks));
        QCOMPARE(model.visibleIds(), QStringList({"3", "1", "2", "4"}));
        QCOMPARE(changes.moved.count(), 1);
        QCOMPARE(held.data(TasksListModel::TaskIdRole).toString(), "2");
        QCOMPARE(changes.reset.count() + changes.inserted.count() + changes.removed.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestListModels)
#include "test_list_models.moc"
