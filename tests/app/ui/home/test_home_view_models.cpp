// The home view-models on a real database with the repositories' real streams: the
// new-note sheet's closing rules around a recording, the lists following edits in place,
// delete with undo, adding and reordering tasks, and the sync driver's life cycle.

#include "home_services.h"
#include "spin_until.h"
#include "ui/home/home_sync_driver.h"
#include "ui/home/new_note_sheet_model.h"
#include "ui/home/notes_tab_model.h"
#include "ui/home/tasks_tab_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

// Each test that needs services builds its own fixture, and noteRows() and taskRows() read whole
// tables, so the exact counts below hold only while no other test shares the database.
struct Fixture : HomeServices
{
    // An hour is far longer than a test runs, so nothing timed by it falls due between a delete
    // and its undo.
    UndoMessageModel undo{1h};
    QStringList messages;

    // The message lambda captures the fixture, so a sheet must not outlive it; the tests declare
    // the fixture first. The consent stub finishes without storing an answer, so a test about
    // consent has to replace it.
    NewNoteSheetModel::Services sheetServices()
    {
        return {notes,
                drainNow,
                draft,
                flow,
                controller,
                timers,
                cloudAi,
                [](SecureCloudAiPreferenceStore&) -> QCoro::Task<void> { co_return; },
                [this](const QString& text) { messages << text; }};
    }

    std::vector<Note> noteRows() { return awaitTask(database.select(Query<NotesTable>())); }
    std::vector<Task> taskRows() { return awaitTask(database.select(Query<TasksTable>())); }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestHomeViewModels : public QObject
{
    Q_OBJECT

private slots:
    void sheetClosedWithText_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("creates");
        QTest::addColumn<std::optional<QString>>("storedTitle");
        // The stored title is only a filler here: with creates false the test returns before
        // comparing it.
        QTest::newRow("nothing typed") << ""
                                       << "" << false << std::optional<QString>();
        QTest::newRow("title only") << " Plan "
                                    << "" << true << std::optional<QString>("Plan");
        // A missing title is expected as an empty optional, not as an empty string.
        QTest::newRow("body only") << ""
                                   << "first words" << true << std::optional<QString>();
    }

    void sheetClosedWithText()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, creates);
        QFETCH(std::optional<QString>, storedTitle);
        Fixture f;
        NewNoteSheetModel sheet(f.sheetServices());
        sheet.open({QStringLiteral("Work"), QStringLiteral("nb-1")});
        QVERIFY(f.controller.sheetVisible());
        sheet.setTitle(title);
        sheet.setBody(body);
        sheet.close();
        QVERIFY(!f.controller.sheetVisible());
        QVERIFY(!sheet.isOpen());

        if (!creates) {
            // One round trip through the database thread after the close.
            QCOMPARE(f.noteRows().size(), size_t(0));
            return;
        }
        // The save may still be running when close() returns, so the row and the drain are both
        // waited for. Each try runs a new select.
        QVERIFY(spinUntil([&] { return f.noteRows().size() == 1; }));
        QVERIFY(spinUntil([&] { return f.drains == 1; }));
        const Note note = f.noteRows().front();
        QCOMPARE(note.title, storedTitle);
        QCOMPARE(note.notebookUid, std::optional<QString>("nb-1"));
        QCOMPARE(note.notebookName, std::optional<QString>("Work"));
        // The draft must be emptied once its text is stored, or the same words would still be
        // there for the next note.
        QVERIFY(f.draft.title().isEmpty() && f.draft.body().isEmpty());
    }

    // Done while recording leaves the text to the flow; the title typed until the end of the
    // recording names the voice note, and no text note appears beside it.
    void sheetDoneWhileRecording()
    {
        Fixture f;
        NewNoteSheetModel sheet(f.sheetServices());
        sheet.open();
        sheet.setTitle(QStringLiteral("Standup"));
        // Started rather than awaited: the start does not finish until the timers are advanced by
        // hand, so waiting here would block the test before it gets there.
        StartedTask<void> starting(sheet.startVoiceNote());
        QVERIFY(spinUntil([&] { return f.controller.isRecording(); }));
        // Recording has begun, yet the sheet still counts as starting until startCheckDelay has
        // passed on the test's timers.
        QVERIFY(sheet.starting());
        f.timers.advance(NewNoteSheetModel::startCheckDelay);
        QVERIFY(spinUntil([&] { return starting.done(); }));
        QVERIFY(!sheet.starting());

        sheet.close();
        QVERIFY(!sheet.isOpen());
        // Unlike a close without a recording, this one must keep the draft, because the running
        // flow still takes its title from there.
        QCOMPARE(f.draft.title(), "Standup");
        // The sheet is closed, so the later title goes straight into the draft. The stored note
        // must read "Standup notes", which shows that the title is taken at the end of the
        // recording and not at the close.
        f.draft.setTitle(QStringLiteral("Standup notes"));
        StartedTask<void> stopping(f.controller.stop());
        f.recorder.answerStop();
        // Waiting for the flow to be idle as well makes the count below final; a second note
        // written late by the flow would otherwise be missed.
        QVERIFY(spinUntil([&] { return f.noteRows().size() == 1 && !f.flow.busy(); }));
        const std::vector<Note> rows = f.noteRows();
        QCOMPARE(rows.size(), size_t(1));
        QVERIFY(rows.front().hasAudioFile || rows.front().localAudioPath);
        QCOMPARE(rows.front().title, std::optional<QString>("Standup notes"));
    }

    void sheetClosesWhenTheRecordingEnds()
    {
        Fixture f;
        NewNoteSheetModel sheet(f.sheetServices());
        sheet.open();
        sheet.setBody(QStringLiteral("spoken and typed"));
        StartedTask<void> starting(sheet.startVoiceNote());
        QVERIFY(spinUntil([&] { return f.controller.isRecording(); }));
        f.timers.advance(NewNoteSheetModel::startCheckDelay);

        sheet.stopRecording();
        f.recorder.answerStop();
        // Nothing calls close() here: the end of the recording alone has to shut the sheet.
        QVERIFY(spinUntil([&] { return !sheet.isOpen(); }));
        QVERIFY(spinUntil([&] { return !f.flow.busy(); }));
        // The typed body and the recording together make one note, not two.
        QCOMPARE(f.noteRows().size(), size_t(1));
        QVERIFY(!f.controller.sheetVisible());
    }

    void sheetShowsAStartFailure()
    {
        Fixture f;
        f.recorder.permitted = false;
        NewNoteSheetModel sheet(f.sheetServices());
        sheet.open();
        StartedTask<void> starting(sheet.startVoiceNote());
        QVERIFY(spinUntil([&] { return !f.controller.errorText().isEmpty(); }));
        // The error is already set, but the start task still needs the delay to pass before it
        // finishes.
        f.timers.advance(NewNoteSheetModel::startCheckDelay);
        QVERIFY(spinUntil([&] { return starting.done(); }));
        // Comparing the whole list also proves that the failure was reported exactly once.
        QCOMPARE(f.messages, QStringList{f.controller.errorText()});
        QVERIFY(sheet.isOpen());
    }

    void sheetAsksForConsentOnce()
    {
        Fixture f;
        // Removes the stored choice, so that the store has no answer and the sheet has to ask.
        // This must come before the recording starts.
        awaitTask(f.keychain->remove(QStringLiteral("ketravo.voice_ai.cloud_allowed")));
        int asked = 0;
        auto services = f.sheetServices();
        services.showConsentDialog = [&](SecureCloudAiPreferenceStore& store) {
            ++asked;
            // The store's own task is handed back, so whoever awaits the dialog also awaits the
            // write of the answer.
            return store.setAllowed(true);
        };
        NewNoteSheetModel sheet(services);
        sheet.open();
        StartedTask<void> starting(sheet.startVoiceNote());
        QVERIFY(spinUntil([&] { return f.controller.isRecording(); }));
        QCOMPARE(asked, 1);
        QCOMPARE(awaitTask(f.cloudAi.isAllowed()), std::optional<bool>(true));
        f.timers.advance(NewNoteSheetModel::startCheckDelay);
        // Ends the recording so that the flow is idle before the fixture goes away. A cancel, too,
        // is given the recorder's answer here.
        StartedTask<void> cancelling(f.controller.cancel());
        f.recorder.answerStop();
        QVERIFY(spinUntil([&] { return cancelling.done() && !f.flow.busy(); }));
    }

    void notesTabFollowsEditsInPlace()
    {
        Fixture f;
        NotesTabModel tab({f.notes, f.drainNow, f.policy, f.displaySettings, f.undo});
        const Note first = awaitTask(f.notes.createTextNote(QStringLiteral("one"), "First"));
        const Note second = awaitTask(f.notes.createTextNote(QStringLiteral("two"), "Second"));
        NotesListModel& rows = *tab.rows();
        QVERIFY(spinUntil([&] { return rows.rowCount() == 2; }));
        // A persistent index follows its row through inserts and moves but turns invalid on a
        // reset, so it shows whether the untouched note kept its row.
        const QPersistentModelIndex heldFirst(rows.index(rows.rowOfNote(first.id)));
        // The spies are attached after both rows have arrived, so the signals from filling the
        // list are not counted.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);

        awaitTask(f.notes.updateNote(second.id, NoteChanges{.title = QStringLiteral("Renamed")}));
        QVERIFY(spinUntil([&] { return changed.count() > 0; }));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), rows.rowOfNote(second.id));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(heldFirst.data(NotesListModel::NoteIdRole).toString(), first.id);
    }

    void notesTabDeleteAndUndo()
    {
        Fixture f;
        NotesTabModel tab({f.notes, f.drainNow, f.policy, f.displaySettings, f.undo});
        const Note note = awaitTask(f.notes.createTextNote(QStringLiteral("words"), "Keep me"));
        QVERIFY(spinUntil([&] { return tab.rows()->rowCount() == 1; }));

        awaitTask(tab.deleteNote(note.id));
        QVERIFY(spinUntil([&] { return tab.rows()->rowCount() == 0; }));
        QVERIFY(f.undo.visible());
        QCOMPARE(f.undo.text(), "Note deleted");
        QCOMPARE(tab.emptyText(), "No notes yet. Tap + to create one.");

        f.undo.undo();
        QVERIFY(spinUntil([&] { return tab.rows()->rowCount() == 1; }));
        // Room for one drain from the delete and one from the undo; more are accepted.
        QVERIFY(spinUntil([&] { return f.drains >= 2; }));
    }

    void notesTabNotebookFilter()
    {
        Fixture f;
        NotesTabModel tab({f.notes, f.drainNow, f.policy, f.displaySettings, f.undo});
        awaitTask(f.notes.createTextNote(QStringLiteral("loose"), "Loose"));
        QVERIFY(spinUntil([&] { return tab.rows()->rowCount() == 1; }));
        awaitTask(tab.createNotebook(QStringLiteral("Ideas")));
        // No notebook is chosen by the test: creating one also selects it.
        QVERIFY(spinUntil([&] { return tab.selectorText() == "Ideas"; }));
        // The new notebook has no server uid yet: nothing can be in it.
        QCOMPARE(tab.rows()->rowCount(), 0);
        QCOMPARE(tab.emptyText(), "No notes in “Ideas” yet.");
        tab.chooseNotebook(QStringLiteral("__view_all__"));
        QCOMPARE(tab.selectorText(), "View all");
        QCOMPARE(tab.rows()->rowCount(), 1);
    }

    void tasksTabAddsIntoTheSelectedList()
    {
        Fixture f;
        TasksTabModel tab({f.tasks, f.drainNow, f.undo});
        const TaskList list = awaitTask(f.tasks.createTaskList(QStringLiteral("Errands")));
        // Writes the server uid straight into the table, in place of a sync. The task added below
        // is tied to its list by this uid, so the test waits until the tab has seen it.
        awaitTask(f.database.update(TaskListsTable::id == list.id,
                                    TaskListsCompanion{.remoteUid = QStringLiteral("L-1")}));
        tab.setSelectedListId(list.id);
        QVERIFY(spinUntil([&] { return tab.selectedListUid() == std::optional<QString>("L-1"); }));

        // A title of blanks is refused with false and leaves no row, as the count of one further
        // down confirms.
        QVERIFY(!awaitTask(tab.addTask(QStringLiteral("   "))));
        QSignalSpy finished(&tab, &TasksTabModel::addFinished);
        QVERIFY(awaitTask(tab.addTask(QStringLiteral(" Buy milk "))));
        QCOMPARE(finished.count(), 1);
        const std::vector<Task> rows = f.taskRows();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front().title, "Buy milk");
        QCOMPARE(rows.front().listUid, std::optional<QString>("L-1"));
        QCOMPARE(rows.front().listName, std::optional<QString>("Errands"));
        QVERIFY(spinUntil([&] { return tab.rows()->rowCount() == 1; }));
    }

    void tasksTabDragsTheThirdToTheTop()
    {
        Fixture f;
        TasksTabModel tab({f.tasks, f.drainNow, f.undo});
        QStringList ids;
        for (const char* title : {"one", "two", "three", "four"}) {
            ids << awaitTask(f.tasks.createTask(QString::fromLatin1(title))).id;
            // Fixes the order after every new task, so the starting order is one, two, three, four
            // wherever a new task would land by itself.
            awaitTask(f.tasks.reorder(ids));
        }
        QVERIFY(spinUntil([&] { return tab.rows()->visibleIds() == ids; }));
        const QPersistentModelIndex heldFirst(tab.rows()->index(0));

        // Row 2 goes to row 0: one, two, three, four becomes three, one, two, four, and the held
        // "one" slides from row 0 to row 1.
        awaitTask(tab.moveTask(2, 0));
        const QStringList expected{ids[2], ids[0], ids[1], ids[3]};
        QVERIFY(spinUntil([&] { return tab.rows()->visibleIds() == expected; }));
        QCOMPARE(heldFirst.row(), 1);
    }

    void syncDriverLifecycle()
    {
        int starts = 0;
        int stops = 0;
        int cycles = 0;
        {
            // The callbacks are start, stop and cycle, in that order. With an interval of an hour
            // no tick adds to the cycles, so each one counted comes from a call in the test.
            HomeSyncDriver driver({[&] { ++starts; }, [&] { ++stops; },
                                   [&]() -> QCoro::Task<void> {
                                       ++cycles;
                                       co_return;
                                   }},
                                  1h);
            driver.setLifecycle(AppLifecycle::hidden);
            // There is nothing to stop before start(), and the early hidden state does not keep
            // start() from running either.
            QCOMPARE(stops, 0);
            driver.start();
            QCOMPARE(starts, 1);
            // The first cycle runs at once instead of after the first interval.
            QCOMPARE(cycles, 1);

            driver.setLifecycle(appLifecycleFor(true, true, false));
            QCOMPARE(stops, 1);
            // Going from one inactive state to another starts nothing; only the next call, which
            // brings the app back, starts again and runs a cycle.
            driver.setLifecycle(appLifecycleFor(true, false, false));
            QCOMPARE(starts, 1);
            QCOMPARE(cycles, 1);
            driver.setLifecycle(appLifecycleFor(true, false, true));
            QCOMPARE(starts, 2);
            QCOMPARE(cycles, 2);
            driver.setLifecycle(AppLifecycle::resumed);
            // Already resumed, so the repeated state must not cause another cycle.
            QCOMPARE(cycles, 2);
        }
        // The inner scope has destroyed the driver, and that stops a running sync: one stop from
        // hiding plus one from here makes two.
        QCOMPARE(stops, 2);
    }

    void syncDriverTicks()
    {
        int cycles = 0;
        HomeSyncDriver driver({[] {}, [] {},
                               [&]() -> QCoro::Task<void> {
                                   ++cycles;
                                   co_return;
                               }},
                              20ms);
        driver.start();
        // One cycle comes from start(), so reaching three takes at least two ticks of the 20 ms
        // interval.
        QVERIFY(spinUntil([&] { return cycles >= 3; }));
    }
};

// The guiless main gives the tests an event loop without a display. The moc include below is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestHomeViewModels)
#include "test_home_view_models.moc"
