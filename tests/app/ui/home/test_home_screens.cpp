// The home shell on the test display, driven by mouse and keyboard: both tabs empty, with a
// few items, grouped by date, searching and offline; delete with Delete and undo with Ctrl+Z;
// adding and dragging tasks; the new-note sheet typing and recording. Each state is saved
// as a screenshot for review.

#include "core/detached_task.h"
#include "home_services.h"
#include "spin_until.h"
#include "ui/home/home_shell_model.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QtQml/qqmlextensionplugin.h>

// A statically linked QML module is registered only if something refers to its plugin class. These
// imports provide that reference, so `import Ketravo.Ui.Home` in the QML below can be resolved at
// run time.
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_CommonPlugin)

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

// The window is visible from creation, so a test only waits for it. `shellModel` is not declared
// here: it is a context property that must be set on the engine before this text is instantiated.
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Ketravo.Ui.Home

ApplicationWindow {
    width: 520
    height: 760
    visible: true
    color: "#121419"
    Material.theme: Material.Dark
    Material.accent: "#7C9CFF"
    Material.background: "#121419"
    HomeShell {
        anchors.fill: parent
        model: shellModel
    }
}
)";

// One running home screen per test. The services come from the base class, so they are built
// before the shell that refers to them and destroyed after it. A test calls show() first, then
// drives the window with the input helpers and checks either the visual items or the models behind
// them.
struct Screen : HomeServices
{
    Screen()
    {
        // A fixed clock keeps dates on screen the same in every run. 4 March 2024 is a Monday,
        // which the grouped list's header names rely on.
        now = QDateTime(QDate(2024, 3, 4), QTime(10, 0));
        shell.start();
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Set before the component is created, because the window's `model: shellModel` binding is
        // evaluated during creation.
        engine.rootContext()->setContextProperty(QStringLiteral("shellModel"), &shell);
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/HomeShellTestWindow.qml")));
        root.reset(component.create());
        // A QML error leaves root null. The cast below then gives a null window, show() returns
        // false, and the test stops at its first check with the QML errors already printed.
        if (!root) {
            qWarning().noquote() << component.errorString();
        }
        window = qobject_cast<QQuickWindow*>(root.get());
    }

    // Work the screen started and nobody awaits must end before the database goes.
    ~Screen()
    {
        // The window goes first, while the shell and engine it is bound to still exist. The event
        // loop then runs until the detached tasks have finished, and only after that are the
        // members and the base services destroyed.
        root.reset();
        spinUntil([] { return detachedTasksRunning() == 0; });
    }

    // Searches the visual tree: list rows and open popups are not QObject children of the root.
    QQuickItem* item(const QString& name) const
    {
        // The pointer is borrowed from the scene and list rows come and go, so look an item up
        // again after a step that may rebuild it. Null means no window or no item of that name.
        return window ? find(window->contentItem(), name) : nullptr;
    }

    // Depth first, parent before children, first match wins. Hidden items are found too, so
    // finding an item does not mean the user can see it; tests check isVisible() separately.
    static QQuickItem* find(QQuickItem* from, const QString& name)
    {
        if (from->objectName() == name) {
            return from;
        }
        for (QQuickItem* child : from->childItems()) {
            if (QQuickItem* found = find(child, name)) {
                return found;
            }
        }
        return nullptr;
    }

    // Waits for exposure and then for activation, since items get active focus, and with it key
    // input, only in an active window. It does not make a hidden window visible.
    bool show() const
    {
        if (!window || !QTest::qWaitForWindowExposed(window)) {
            return false;
        }
        window->requestActivate();
        return QTest::qWaitForWindowActive(window);
    }

    void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton) const
    {
        // Scene coordinates are the window's own coordinates, which QTest expects. A 400 by 60
        // item placed at (10, 100) is clicked at (210, 130). The item must already be laid out, or
        // the centre is wrong.
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, button, {}, centre.toPoint());
    }

    void key(int key, Qt::KeyboardModifiers modifiers = {}) const
    {
        // The key goes to the window, which passes it to the item with active focus, so the right
        // item must be focused beforehand.
        QTest::keyClick(window, Qt::Key(key), modifiers);
    }

    void type(const QString& text) const
    {
        // One key click per character, sent to the focused item. Keep the text to plain ASCII:
        // toLatin1() turns a character outside Latin-1 into 0.
        for (const QChar c : text) {
            QTest::keyClick(window, c.toLatin1());
        }
    }

    // A sideways swipe of `distance` pixels to the left across the row, from near its right
    // end (clear of the list's scroll bar): dragged with the mouse, or scrolled on a touchpad
    // in small steps.
    void swipe(QQuickItem* row, int distance, bool touchpad) const
    {
        const QPoint from =
            row->mapToScene(QPointF(row->width() - 60, row->height() / 2)).toPoint();
        const int steps = 12;
        if (touchpad) {
            for (int step = 0; step < steps; ++step) {
                // Integer division drops the remainder: a distance of 400 gives 12 steps of -33
                // pixels, 396 in all, so keep test distances well away from a threshold. No scroll
                // phase is sent, so nothing in the events marks the end of the gesture.
                QWheelEvent scroll(from, window->mapToGlobal(from), QPoint(-distance / steps, 0),
                                   QPoint(-distance / steps * 3, 0), Qt::NoButton, Qt::NoModifier,
                                   Qt::NoScrollPhase, false);
                QGuiApplication::sendEvent(window, &scroll);
            }
            return;
        }
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        // Multiplying before dividing makes the last step land exactly on the full distance: for
        // 100 pixels the steps are 8, 16, 25 and so on up to 100. The release then happens where
        // the last move ended.
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(window, from - QPoint(distance * step / steps, 0));
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, from - QPoint(distance, 0));
    }

    // Two frames, so that bindings changed by the last step are drawn.
    void drawn() const
    {
        for (int frame = 0; frame < 2; ++frame) {
            // An idle window draws nothing by itself, so each frame has to be requested before
            // waiting for its swap.
            window->update();
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            spinUntil([&] { return swapped.count() > 0; }, 2s);
        }
    }

    void screenshot(const QString& name) const
    {
        QDir().mkpath(QStringLiteral(KETRAVO_SCREENSHOT_DIR));
        drawn();
        const QImage image = window->grabWindow();
        // QVERIFY returns from this helper only. A failed capture marks the test as failed, but
        // the calling test carries on with its next step.
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QStringLiteral(KETRAVO_SCREENSHOT_DIR "/home-%1.png").arg(name)));
    }

    // Reads the ids from the model in list order and skips date headers, so counts stay the same
    // with grouping on. A row listed here may not have its visual item yet, which is why tests
    // wait for the item separately.
    QStringList noteIds()
    {
        QStringList ids;
        for (const auto& row : shell.notesTab()->rows()->rows()) {
            if (!row.isHeader) {
                ids << row.noteId;
            }
        }
        return ids;
    }

    Note createNote(const QString& title, const QString& body, QDateTime created)
    {
        // The clock is moved before the note is made and stays there afterwards. Giving notes
        // different times makes their order predictable: a 9:00 note is listed above an 8:00 one.
        now = std::move(created);
        return awaitTask(notes.createTextNote(body, title));
    }

    // Declared before the shell, whose callbacks increment them, so they are initialised by the
    // time the shell is constructed.
    int eventStarts = 0;
    int eventStops = 0;
    // Declared before the engine and root so that it outlives both on destruction. The URL
    // callback reports success without opening anything.
    HomeShellModel shell{HomeShellModel::Services{
        notes, tasks, drainNow, QStringLiteral("ada lovelace"), controller, policy, draft, flow,
        timers, cloudAi, connectivity, displaySettings, [this] { ++eventStarts; },
        [this] { ++eventStops; }, [](const QUrl&) { return true; }}};
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    // Owned by root, and null if the QML failed to load.
    QQuickWindow* window = nullptr;
};

} // namespace

// Each test function builds its own Screen, so notes, tasks and settings do not carry over from
// one test, or one data row, to the next.
class TestHomeScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The style has to be chosen before the first QML that imports Qt Quick Controls is
        // loaded. The time zone is fixed because the tests build their dates in local time.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        qputenv("TZ", "UTC");
    }

    void notesTab()
    {
        Screen s;
        QVERIFY(s.show());
        QTRY_COMPARE(s.item("notesEmptyText")->property("text").toString(),
                     "No notes yet. Tap + to create one.");
        QCOMPARE(s.item("notesTabButton")->property("text").toString(), "Notes");
        QCOMPARE(s.item("accountAvatar")->property("text").toString(), "A");
        // The avatar shows the first letter in upper case, and this covers a letter outside ASCII
        // as well as a name that changes while the window is open.
        s.shell.setDisplayName(QStringLiteral("élodie"));
        QTRY_COMPARE(s.item("accountAvatar")->property("text").toString(), "É");
        s.screenshot("notes-empty");

        const Note budget = s.createNote("Budget review", "Numbers for the quarter",
                                         QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
        s.createNote("Standup", "Yesterday, today, blockers",
                     QDateTime(QDate(2024, 3, 4), QTime(8, 0)));
        const Note pinned =
            s.createNote("Reading list", "Three books", QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
        // The pinned note is dated 1 March, older than the other three, so the screenshots show a
        // pinned row that is not the newest.
        awaitTask(s.notes.setPinned(pinned.id, true));
        s.createNote("Trip ideas", "", QDateTime(QDate(2024, 3, 2), QTime(18, 30)));
        QTRY_COMPARE(s.noteIds().size(), 4);
        QTRY_COMPARE(s.item("notesTabButton")->property("text").toString(), "Notes (4)");
        QVERIFY(!s.item("notesEmptyText")->isVisible());
        s.screenshot("notes-few");

        awaitTask(s.displaySettings.setGroupByDate(true));
        // Header names carry the formatted day, so finding the item also checks the date text.
        QTRY_VERIFY(s.item("notesHeader_Mon March 4"));
        QVERIFY(s.item("notesHeader_Sat March 2"));
        s.screenshot("notes-grouped");

        // Ctrl+F reaches the search field; typing filters.
        s.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(s.item("notesSearchField")->hasActiveFocus());
        s.type("budget");
        QTRY_COMPARE(s.noteIds(), QStringList{budget.id});
        s.screenshot("notes-searching");
        // Typed after the text already in the field, so the search becomes "budgetzz", as the
        // message below repeats. The earlier "budget" matched "Budget review", so case is ignored.
        s.type("zz");
        QTRY_COMPARE(s.item("notesEmptyText")->property("text").toString(),
                     "No notes match “budgetzz”.");
        s.click(s.item("notesSearchClear"));
        QTRY_COMPARE(s.noteIds().size(), 4);

        // Publishing on the connectivity stream stands in for losing the network; the banner must
        // follow both changes.
        s.connectivity.changes.publish(false);
        QTRY_VERIFY(s.item("offlineBanner")->isVisible());
        s.screenshot("notes-offline");
        s.connectivity.changes.publish(true);
        QTRY_VERIFY(!s.item("offlineBanner")->isVisible());
    }

    void notesKeyboardDeleteAndUndo()
    {
        Screen s;
        QVERIFY(s.show());
        const Note first = s.createNote("First", "one", QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
        const Note second =
            s.createNote("Second", "two", QDateTime(QDate(2024, 3, 4), QTime(8, 0)));
        QTRY_VERIFY(s.item("noteRow_" + second.id));
        QSignalSpy opened(s.shell.notesTab(), &NotesTabModel::openRequested);

        // The click opens the first note and also makes its row the current one, so Down moves to
        // the second note and Return opens that.
        s.click(s.item("noteRow_" + first.id));
        QCOMPARE(opened.count(), 1);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.last().at(0).toString(), second.id);

        // Delete acts on the current row, still the second note. Undo must bring it back in its
        // old place, so the check below compares the order as well as the ids.
        s.key(Qt::Key_Delete);
        QTRY_COMPARE(s.noteIds(), QStringList{first.id});
        QTRY_VERIFY(s.item("undoSnackBar")->isVisible());
        QCOMPARE(s.item("undoSnackBarText")->property("text").toString(), "Note deleted");
        s.screenshot("notes-undo");
        s.key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(s.noteIds(), (QStringList{first.id, second.id}));
        // Checked without retrying: the bar must already be hidden once the note is back.
        QVERIFY(!s.item("undoSnackBar")->isVisible());

        // The right click menu deletes too.
        s.click(s.item("noteRow_" + first.id), Qt::RightButton);
        // The menu's items appear only after it opens, so the lookup is repeated inside the
        // retried condition until the item exists and is visible.
        QQuickItem* remove = nullptr;
        QTRY_VERIFY((remove = s.item("noteRowDelete")) && remove->isVisible());
        s.click(remove);
        QTRY_COMPARE(s.noteIds(), QStringList{second.id});
        // Waits until the closed menu's items have left the visual tree.
        QTRY_VERIFY(!s.item("noteRowDelete"));
    }

    // Let go short of half the Delete action the row closes again; past it the row stays
    // open on the action; past three quarters of the row a note or a found task is deleted
    // at once, with the undo of Delete, while a task in the reorderable list only opens.
    void swipeToDelete_data()
    {
        QTest::addColumn<bool>("tasks");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("touchpad");
        // Fraction of the row's width to swipe. For a row 500 pixels wide, 0.06 is 30 pixels, 0.2
        // is 100, and 0.85 is 425, past the three-quarter mark at 375.
        QTest::addColumn<double>("share");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("note, short drag") << false << false << false << 0.06 << "closed";
        QTest::newRow("note, drag past half the action")
            << false << false << false << 0.2 << "open";
        QTest::newRow("note, full drag") << false << false << false << 0.85 << "deleted";
        QTest::newRow("note, full touchpad scroll") << false << false << true << 0.85 << "deleted";
        QTest::newRow("note, touchpad scroll past half the action")
            << false << false << true << 0.2 << "open";
        QTest::newRow("reorderable task, full drag") << true << false << false << 0.85 << "open";
        QTest::newRow("found task, full drag") << true << true << false << 0.85 << "deleted";
    }

    void swipeToDelete()
    {
        QFETCH(bool, tasks);
        QFETCH(bool, searching);
        QFETCH(bool, touchpad);
        QFETCH(double, share);
        QFETCH(QString, outcome);
        Screen s;
        QVERIFY(s.show());
        // Reads the current tab's list afresh on every call, so it can be used inside the retrying
        // checks.
        const auto ids = [&] {
            return tasks ? s.shell.tasksTab()->rows()->visibleIds() : s.noteIds();
        };
        QString id;
        QString other;
        if (tasks) {
            s.click(s.item("tasksTabButton"));
            QTRY_COMPARE(s.shell.tabIndex(), 1);
            id = awaitTask(s.tasks.createTask(QStringLiteral("Pay rent"))).id;
            other = awaitTask(s.tasks.createTask(QStringLiteral("Call the bank"))).id;
            if (searching) {
                s.key(Qt::Key_F, Qt::ControlModifier);
                s.type("rent");
                // Waits for the filter to take effect, leaving one row, before the swipe starts.
                QTRY_COMPARE(ids(), QStringList{id});
            }
        } else {
            id = s.createNote("Budget", "numbers", QDateTime(QDate(2024, 3, 4), QTime(9, 0))).id;
            other = s.createNote("Standup", "notes", QDateTime(QDate(2024, 3, 4), QTime(8, 0))).id;
        }
        const QString rowName = (tasks ? "taskRow_" : "noteRow_") + id;
        // Both rows listed and drawn, so the second one's arrival moves nothing under the swipe.
        QTRY_VERIFY(ids().contains(id) && (searching || ids().contains(other)));
        QQuickItem* row = nullptr;
        // The swipe distance is a share of the width, so the row must have been laid out first.
        QTRY_VERIFY((row = s.item(rowName)) && row->isVisible() && row->width() > 0);
        s.drawn();

        s.swipe(row, int(row->width() * share), touchpad);
        if (outcome == "deleted") {
            // From here on only ids are used, as the row item may be destroyed along with its list
            // entry. Undo goes through the button here; the keyboard test covers Ctrl+Z.
            QTRY_VERIFY(!ids().contains(id));
            QTRY_VERIFY(s.item("undoSnackBar")->isVisible());
            QCOMPARE(s.item("undoSnackBarText")->property("text").toString(),
                     tasks ? "Task deleted" : "Note deleted");
            s.click(s.item("undoButton"));
            QTRY_VERIFY(ids().contains(id));
            return;
        }
        // Settled: closed, or open on the Delete action.
        QTRY_COMPARE(row->property("offset").toDouble(),
                     outcome == "open" ? -row->property("actionWidth").toDouble() : 0.0);
        QVERIFY(ids().contains(id));
        QVERIFY(!s.item("undoSnackBar")->isVisible());
        QQuickItem* remove = s.item("swipeDelete_" + id);
        // A closed row may have no action item at all or a hidden one; both count as not visible.
        QCOMPARE(remove && remove->isVisible(), outcome == "open");
        if (outcome == "closed") {
            return;
        }
        s.screenshot(tasks ? "tasks-swiped" : "notes-swiped");
        s.click(remove);
        QTRY_VERIFY(!ids().contains(id));
        // Only the swiped item may go. The searching case has already returned above, so the other
        // item is still listed here.
        QVERIFY(ids().contains(other));
    }

    void tasksTab()
    {
        Screen s;
        QVERIFY(s.show());
        s.click(s.item("tasksTabButton"));
        QTRY_COMPARE(s.shell.tabIndex(), 1);
        QCOMPARE(s.shell.newItemTooltip(), "New task");
        QTRY_COMPARE(s.item("tasksEmptyText")->property("text").toString(),
                     "No tasks yet. Type one above to start.");
        s.screenshot("tasks-empty");

        s.click(s.item("addTaskField"));
        // The field is clicked only once, so it has to keep the focus after each Return. Waiting
        // for the add to finish and the text to clear keeps one title from running into the next.
        for (const char* title : {"Pay rent", "Call the bank", "Water the plants"}) {
            s.type(title);
            s.key(Qt::Key_Return);
            QTRY_VERIFY(!s.shell.tasksTab()->adding());
            QTRY_VERIFY(s.item("addTaskField")->property("text").toString().isEmpty());
        }
        QTRY_COMPARE(s.shell.tasksTab()->rows()->rowCount(), 3);
        QTRY_COMPARE(s.item("tasksTabButton")->property("text").toString(), "Tasks (3)");
        const QStringList before = s.shell.tasksTab()->rows()->visibleIds();
        s.screenshot("tasks-few");

        // Drag the third row by its handle to the top.
        QQuickItem* handle = nullptr;
        QTRY_VERIFY((handle = s.item("dragHandle_" + before[2])) && handle->isVisible());
        QQuickItem* top = s.item("taskRow_" + before[0]);
        const QPoint from =
            handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)).toPoint();
        // Moves straight up from the handle to 4 pixels below the first row's top edge, well
        // inside the upper part of that row.
        const QPoint to = QPoint(from.x(), int(top->mapToScene(QPointF(0, 4)).y()));
        QTest::mousePress(s.window, Qt::LeftButton, {}, from);
        // Ten small moves let the drag start and pass over the rows between; the tenth lands
        // exactly on the target.
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(s.window, from + (to - from) * step / 10);
        }
        QTest::mouseRelease(s.window, Qt::LeftButton, {}, to);
        // Rows a, b, c become c, a, b: the dragged row moves up and the other two keep their
        // order.
        const QStringList dragged{before[2], before[0], before[1]};
        QTRY_COMPARE(s.shell.tasksTab()->rows()->visibleIds(), dragged);

        s.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(s.item("tasksSearchField")->hasActiveFocus());
        s.type("bank");
        QTRY_COMPARE(s.shell.tasksTab()->rows()->rowCount(), 1);
        // The middle id belongs to "Call the bank" whether new tasks are added at the top or the
        // bottom. Its row is still listed, but found tasks cannot be reordered, so the handle is
        // hidden.
        QTRY_VERIFY(!s.item("dragHandle_" + before[1])->isVisible());
        s.screenshot("tasks-searching");
    }

    // Hiding the window stops the event stream; showing it again restarts it with a sync cycle.
    void windowLifecycle()
    {
        Screen s;
        QVERIFY(s.show());
        // The counts are taken as a baseline, since opening the window has already caused a start.
        // One more start than stops means the stream is running now.
        const int starts = s.eventStarts;
        const int stops = s.eventStops;
        const int drains = s.drains;
        QCOMPARE(starts, stops + 1);
        s.window->hide();
        QTRY_COMPARE(s.eventStops, stops + 1);
        s.window->show();
        QVERIFY(s.show());
        QTRY_COMPARE(s.eventStarts, starts + 1);
        QTRY_VERIFY(s.drains > drains);
    }

    void newNoteSheet()
    {
        Screen s;
        QVERIFY(s.show());
        QCOMPARE(s.shell.newItemTooltip(), "New note");
        s.key(Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY(s.shell.newNoteSheet()->isOpen());
        QQuickItem* title = nullptr;
        QTRY_VERIFY((title = s.item("newNoteTitleField")) && title->hasActiveFocus());
        s.type("Sprint planning");
        // Compared at once, without retrying: the draft has to follow each key press.
        QCOMPARE(s.draft.title(), "Sprint planning");
        s.click(s.item("startVoiceNoteButton"));
        QTRY_VERIFY(s.controller.isRecording());
        // Moves the test timers forward instead of waiting in real time, past the start check and
        // 64 seconds into the recording.
        s.timers.advance(NewNoteSheetModel::startCheckDelay + 64s);
        QTRY_VERIFY(s.item("newNoteStopButton")->isVisible());
        s.screenshot("sheet-recording");

        s.click(s.item("newNoteStopButton"));
        // The recorder does not finish stopping until the test answers for it; the sheet closes
        // and the note appears after that.
        s.recorder.answerStop();
        QTRY_VERIFY(!s.shell.newNoteSheet()->isOpen());
        QTRY_COMPARE(s.noteIds().size(), 1);
        QTRY_VERIFY(s.draft.title().isEmpty());
        // The closed sheet's fields must leave the visual tree, otherwise the lookups for the next
        // sheet could find the old ones.
        QTRY_VERIFY(!s.item("newNoteTitleField"));

        // Typing and Done makes a text note.
        s.click(s.item("newItemButton"));
        QTRY_VERIFY(s.shell.newNoteSheet()->isOpen());
        QTRY_VERIFY(s.item("newNoteTitleField")->hasActiveFocus());
        s.type("Groceries");
        s.screenshot("sheet-typing");
        s.click(s.item("newNoteDoneButton"));
        QTRY_VERIFY(!s.shell.newNoteSheet()->isOpen());
        QTRY_COMPARE(s.noteIds().size(), 2);

        // The title has the focus as soon as the sheet appears, not only once its slide ends,
        // so a click into the body during the slide keeps the focus there.
        QObject* sheet = s.root->findChild<QObject*>("newNoteSheet");
        QVERIFY(sheet);
        // The sheet is reached as a plain QObject, so the signal is named by string. It fires when
        // the opening slide has ended.
        QSignalSpy opened(sheet, SIGNAL(opened()));
        s.key(Qt::Key_N, Qt::ControlModifier);
        // Deliberately not retried: a retry would run the event loop through the slide and accept
        // focus that came late.
        QVERIFY(s.item("newNoteTitleField")->hasActiveFocus());
        s.click(s.item("newNoteBodyField"));
        QTRY_COMPARE(opened.count(), 1);
        // Checked after the slide has ended, so a title field that took the focus back at that
        // moment would fail here.
        QVERIFY(s.item("newNoteBodyField")->hasActiveFocus());
    }
};

QTEST_MAIN(TestHomeScreens)
#include "test_home_screens.moc"
