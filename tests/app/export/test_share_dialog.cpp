// The share dialog on screen: it opens when the sheet is handed a file, each button
// runs its action, and a failed action leaves the dialog open with a notice.

#include "await_task.h"
#include "platform/linux/linux_share_sheet.h"
#include "platform/linux/share_actions.h"

#include <QDBusConnection>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace ketravo;

namespace {

// Notes which programs were asked for and answers as the data row says; the arguments are ignored.
class ScriptedLauncher final : public ProcessLauncher
{
public:
    bool startDetached(const QString& program, const QStringList&) override
    {
        // Noted even when the start is to fail, so the failing row can still check that xdg-email
        // was tried.
        programs << program;
        return succeeds;
    }

    QStringList programs;
    bool succeeds = true;
};

class RecordingClipboard final : public ClipboardWriter
{
public:
    void setMimeData(std::unique_ptr<QMimeData> data) override { last = std::move(data); }

    std::unique_ptr<QMimeData> last;
};

// The name sheet is not defined in this QML: it comes from the engine's root context, set by the
// test before the window is created.
const QByteArray windowQml = R"(
import QtQuick
import QtQuick.Controls

ApplicationWindow {
    width: 480
    height: 480
    visible: true
    ShareDialog { shareSheet: sheet }
}
)";

} // namespace

class TestShareDialog : public QObject
{
    Q_OBJECT

private slots:
    void buttonsRunTheirActions_data();
    void buttonsRunTheirActions();
};

void TestShareDialog::buttonsRunTheirActions_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("launcherSucceeds");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<bool>("staysOpen");

    QTest::newRow("open") << "shareOpenButton" << true << "xdg-open" << false << false;
    // An empty program name stands for no launch at all; the result shows on the clipboard
    // instead.
    QTest::newRow("copy") << "shareCopyButton" << true << "" << true << false;
    QTest::newRow("e-mail") << "shareEmailButton" << true << "xdg-email" << false << false;
    // The same button as the row before, but the launcher reports failure. The dialog must then
    // stay open and show its notice.
    QTest::newRow("e-mail without a mail program")
        << "shareEmailButton" << false << "xdg-email" << false << true;
}

void TestShareDialog::buttonsRunTheirActions()
{
    QFETCH(QString, button);
    QFETCH(bool, launcherSucceeds);
    QFETCH(QString, program);
    QFETCH(bool, copied);
    QFETCH(bool, staysOpen);

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("Plan.md"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("# Plan\n");
    file.close();
    // Launcher, clipboard, actions and sheet are declared before the engine and the window, so
    // they are destroyed after the QML objects that use them.
    ScriptedLauncher launcher;
    launcher.succeeds = launcherSucceeds;
    RecordingClipboard clipboard;
    ShareActions actions(launcher, clipboard, QDBusConnection::sessionBus());
    LinuxShareSheet sheet(actions);

    QQmlEngine engine;
    // Must come before create(), because the binding to sheet is evaluated while the window is
    // built.
    engine.rootContext()->setContextProperty(QStringLiteral("sheet"), &sheet);
    QQmlComponent component(&engine);
    // Beside the dialog's file, so that the window finds the ShareDialog type there.
    component.setData(windowQml, QUrl::fromLocalFile(QStringLiteral(KETRAVO_QML_COMPONENTS_DIR
                                                                    "/ShareDialogTestWindow.qml")));
    // create() returns null when the QML has errors; the check below then prints them. The window
    // belongs to the test and goes before the engine.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    // Mouse clicks need a window that is really on screen, so the test waits for that.
    QVERIFY(window && QTest::qWaitForWindowExposed(window));
    auto* dialog = root->findChild<QObject*>(QStringLiteral("shareDialog"));
    QVERIFY(dialog);
    // Loading the window must not open the dialog; only a share does.
    QVERIFY(!dialog->property("visible").toBool());

    const ShareRequest request{path, QStringLiteral("text/markdown"), QStringLiteral("Plan.md")};
    test::awaitTask(sheet.share(request));
    // A popup counts as opened once its opening transition has finished, so the button is in its
    // final place before the click position is worked out.
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Plan.md"));

    auto* item = root->findChild<QQuickItem*>(button);
    QVERIFY(item);
    // From the button's own coordinates to those of the window: an 80 by 40 button at (100, 200)
    // is clicked at (140, 220).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());

    // Turns the empty name into an empty list, so a row without a program also checks that nothing
    // was started.
    QCOMPARE(launcher.programs, program.isEmpty() ? QStringList() : QStringList{program});
    QCOMPARE(clipboard.last != nullptr, copied);
    auto* notice = root->findChild<QQuickItem*>(QStringLiteral("shareNotice"));
    QVERIFY(notice);
    if (staysOpen) {
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(notice->isVisible());
    } else {
        // Closing may take a transition, so the test waits for the dialog to disappear instead of
        // looking once.
        QTRY_VERIFY(!dialog->property("visible").toBool());
    }
}

// A GUI application is needed for the window and the mouse events.
QTEST_MAIN(TestShareDialog)
#include "test_share_dialog.moc"
