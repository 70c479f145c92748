// The home shell on the test display, driven by mouse and keyboard: both tabs empty, with a
// few items, grouped by date, searching and offline; delete with Delete and undo with Ctrl+Z;
// adding and dragging tasks; the new-note sheet typing and recording. Each state is saved
// as a screenshot for review.

#include "api/api_client.h"
#include "core/detached_task.h"
#include "fake_recorder.h"
#include "manual_timers.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "spin_until.h"
#include "started_task.h"
#include "ui/home/home_shell_model.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Ketravo_Ui_HomePlugin)
Q_IMPORT_QML_PLUGIN(Ketravo_Ui_CommonPlugin)

using namespace ketravo;
using namespace ketravo::test;
using namespace std::chrono_literals;

namespace {

class SilentTranscriber final : public Transcriber
{
public:
    QCoro::Task<TranscriptionResult> transcribe(QString) override
    {
        co_return TranscriptionResult{QString(), std::nullopt};
    }
};

class ManualConnectivity final : public ConnectivityMonitor
{
public:
    QCoro::Task<bool> isOnline() override { co_return true; }
    ChangeStream<bool>& onlineChanges() override { return changes; }

    ChangeStream<bool> changes{Replay::latest};
};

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

struct Screen
{
    Screen()
    {
        awaitTask(cloudAi.setAllowed(false));
        awaitTask(displaySettings.refresh());
        shell.start();
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.rootContext()->setContextProperty(QStringLiteral("shellModel"), &shell);
        QQmlComponent component(&engine);
        component.setData(windowQml, QUrl(QStringLiteral("qrc:/HomeShellTestWindow.qml")));
        root.reset(component.create());
        if (!root) {
            qWarning().noquote() << component.errorString();
        }
        window = qobject_cast<QQuickWindow*>(root.get());
    }

    // Work the screen started and nobody awaits must end before the database goes.
    ~Screen()
    {
        root.reset();
        spinUntil([] { return detachedTasksRunning() == 0; });
    }

    // Searches the visual tree: list rows and open popups are not QObject children of the root.
    QQuickItem* item(const QString& name) const
    {
        return window ? find(window->contentItem(), name) : nullptr;
    }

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
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window, button, {}, centre.toPoint());
    }

    void key(int key, Qt::KeyboardModifiers modifiers = {}) const
    {
        QTest::keyClick(window, Qt::Key(key), modifiers);
    }

    void type(const QString& text) const
    {
        for (const QChar c : text) {
            QTest::keyClick(window, c.toLatin1());
        }
    }

    void screenshot(const QString& name) const
    {
        QDir().mkpath(QStringLiteral(KETRAVO_SCREENSHOT_DIR));
        // Two frames, so that bindings changed by the last step are drawn.
        for (int frame = 0; frame < 2; ++frame) {
            window->update();
            QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
            spinUntil([&] { return swapped.count() > 0; }, 2s);
        }
        const QImage image = window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(QStringLiteral(KETRAVO_SCREENSHOT_DIR "/home-%1.png").arg(name)));
    }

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
        now = std::move(created);
        return awaitTask(notes.createTextNote(body, title));
    }

    QTemporaryDir rootDir;
    QDateTime now = QDateTime(QDate(2024, 3, 4), QTime(10, 0));
    AppDatabase database{rootDir.filePath(QStringLiteral("ketravo.sqlite"))};
    JobQueue queue{database, 5};
    MemoryTokenStore tokens;
    ApiClient client{AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:9")),
                     tokens};
    HttpNotesApi notesApi{client};
    HttpTasksApi tasksApi{client};
    std::shared_ptr<MemorySecureStore> keychain = std::make_shared<MemorySecureStore>();
    SecureCloudAiPreferenceStore cloudAi{keychain};
    NotesRepository notes{notesApi, cloudAi, database, queue, [this] { return now; }};
    TasksRepository tasks{tasksApi, database, queue};
    SilentTranscriber local;
    SilentTranscriber cloud;
    ManualConnectivity connectivity;
    TranscriptionPolicy policy{local, cloud, cloudAi, connectivity};
    NotesDisplaySettings displaySettings{
        std::make_shared<SecureNotesDisplayPreferenceStore>(keychain)};
    RecordingFiles files{rootDir.filePath(QStringLiteral("recordings"))};
    FakeRecorder recorder;
    ManualTimers timers;
    RecordingController controller{recorder, files, timers};
    NoteDraftController draft;
    int drains = 0;
    int cycles = 0;
    SyncStep drainNow = [this]() -> QCoro::Task<void> {
        ++drains;
        co_return;
    };
    VoiceNoteRecordingFlow flow{controller, draft, notes, policy, drainNow, timers};
    int eventStarts = 0;
    int eventStops = 0;
    HomeShellModel shell{HomeShellModel::Services{
        notes, tasks, drainNow, QStringLiteral("ada lovelace"), controller, policy, draft, flow,
        timers, cloudAi, connectivity, displaySettings, [this] { ++eventStarts; },
        [this] { ++eventStops; }, [](const QUrl&) { return true; }}};
    QQmlEngine engine;
    std::unique_ptr<QObject> root;
    QQuickWindow* window = nullptr;
};

} // namespace

class TestHomeScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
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
        s.shell.setDisplayName(QStringLiteral("élodie"));
        QTRY_COMPARE(s.item("accountAvatar")->property("text").toString(), "É");
        s.screenshot("notes-empty");

        const Note budget = s.createNote("Budget review", "Numbers for the quarter",
                                         QDateTime(QDate(2024, 3, 4), QTime(9, 0)));
        s.createNote("Standup", "Yesterday, today, blockers",
                     QDateTime(QDate(2024, 3, 4), QTime(8, 0)));
        const Note pinned =
            s.createNote("Reading list", "Three books", QDateTime(QDate(2024, 3, 1), QTime(12, 0)));
        awaitTask(s.notes.setPinned(pinned.id, true));
        s.createNote("Trip ideas", "", QDateTime(QDate(2024, 3, 2), QTime(18, 30)));
        QTRY_COMPARE(s.noteIds().size(), 4);
        QTRY_COMPARE(s.item("notesTabButton")->property("text").toString(), "Notes (4)");
        QVERIFY(!s.item("notesEmptyText")->isVisible());
        s.screenshot("notes-few");

        awaitTask(s.displaySettings.setGroupByDate(true));
        QTRY_VERIFY(s.item("notesHeader_Mon March 4"));
        QVERIFY(s.item("notesHeader_Sat March 2"));
        s.screenshot("notes-grouped");

        // Ctrl+F reaches the search field; typing filters.
        s.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(s.item("notesSearchField")->hasActiveFocus());
        s.type("budget");
        QTRY_COMPARE(s.noteIds(), QStringList{budget.id});
        s.screenshot("notes-searching");
        s.type("zz");
        QTRY_COMPARE(s.item("notesEmptyText")->property("text").toString(),
                     "No notes match “budgetzz”.");
        s.click(s.item("notesSearchClear"));
        QTRY_COMPARE(s.noteIds().size(), 4);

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

        s.click(s.item("noteRow_" + first.id));
        QCOMPARE(opened.count(), 1);
        s.key(Qt::Key_Down);
        s.key(Qt::Key_Return);
        QCOMPARE(opened.count(), 2);
        QCOMPARE(opened.last().at(0).toString(), second.id);

        s.key(Qt::Key_Delete);
        QTRY_COMPARE(s.noteIds(), QStringList{first.id});
        QTRY_VERIFY(s.item("undoSnackBar")->isVisible());
        QCOMPARE(s.item("undoSnackBarText")->property("text").toString(), "Note deleted");
        s.screenshot("notes-undo");
        s.key(Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(s.noteIds(), (QStringList{first.id, second.id}));
        QVERIFY(!s.item("undoSnackBar")->isVisible());

        // The right click menu deletes too.
        s.click(s.item("noteRow_" + first.id), Qt::RightButton);
        QQuickItem* remove = nullptr;
        QTRY_VERIFY((remove = s.item("noteRowDelete")) && remove->isVisible());
        s.click(remove);
        QTRY_COMPARE(s.noteIds(), QStringList{second.id});
        QTRY_VERIFY(!s.item("noteRowDelete"));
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
        const QPoint to = QPoint(from.x(), int(top->mapToScene(QPointF(0, 4)).y()));
        QTest::mousePress(s.window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) {
            QTest::mouseMove(s.window, from + (to - from) * step / 10);
        }
        QTest::mouseRelease(s.window, Qt::LeftButton, {}, to);
        const QStringList dragged{before[2], before[0], before[1]};
        QTRY_COMPARE(s.shell.tasksTab()->rows()->visibleIds(), dragged);

        s.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(s.item("tasksSearchField")->hasActiveFocus());
        s.type("bank");
        QTRY_COMPARE(s.shell.tasksTab()->rows()->rowCount(), 1);
        QTRY_VERIFY(!s.item("dragHandle_" + before[1])->isVisible());
        s.screenshot("tasks-searching");
    }

    // Hiding the window stops the event stream; showing it again restarts it with a sync cycle.
    void windowLifecycle()
    {
        Screen s;
        QVERIFY(s.show());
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
        QCOMPARE(s.draft.title(), "Sprint planning");
        s.click(s.item("startVoiceNoteButton"));
        QTRY_VERIFY(s.controller.isRecording());
        s.timers.advance(NewNoteSheetModel::startCheckDelay + 64s);
        QTRY_VERIFY(s.item("newNoteStopButton")->isVisible());
        s.screenshot("sheet-recording");

        s.click(s.item("newNoteStopButton"));
        s.recorder.answerStop();
        QTRY_VERIFY(!s.shell.newNoteSheet()->isOpen());
        QTRY_COMPARE(s.noteIds().size(), 1);
        QTRY_VERIFY(s.draft.title().isEmpty());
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
    }
};

QTEST_MAIN(TestHomeScreens)
#include "test_home_screens.moc"
