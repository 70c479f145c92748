// The Linux share dialog's actions, driven headless: programs started (as
// argument lists), the file manager asked over the session bus, copies and the
// clipboard contents.

#include "await_task.h"
#include "platform/linux/linux_share_sheet.h"
#include "platform/linux/share_actions.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace ketravo;

namespace {

struct Launch
{
    QString program;
    QStringList arguments;
};

// Starts nothing and always reports success, so the tests see the exact argument lists without
// needing the programs installed.
class RecordingLauncher final : public ProcessLauncher
{
public:
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        launches.push_back({program, arguments});
        return true;
    }

    std::vector<Launch> launches;
};

// Takes over the data as a clipboard would. It stays null until the first copy, and each further
// copy replaces it.
class RecordingClipboard final : public ClipboardWriter
{
public:
    void setMimeData(std::unique_ptr<QMimeData> data) override { last = std::move(data); }

    std::unique_ptr<QMimeData> last;
};

// Stands in for the desktop's file manager on the test session bus.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public slots:
    // The method name and the argument types have to match the call on the bus, a list of URIs and
    // a startup id, or the call does not reach this slot.
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shown << uris;
        Q_UNUSED(startupId);
    }

public:
    QStringList shown;
};

// A QVERIFY that fails here marks the test as failed but leaves only this helper. The file is
// flushed and closed when it goes out of scope.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestShareActions : public QObject
{
    Q_OBJECT

private slots:
    // Rewrites the source file and empties the launcher before each test and data row, so counts
    // of launches start from zero.
    void init()
    {
        QVERIFY(_directory.isValid());
        // The space in the name is deliberate test data: the path has to travel as one argument
        // without being split.
        _request = {_directory.filePath(QStringLiteral("Plan a.md")),
                    QStringLiteral("text/markdown"), QStringLiteral("Plan a.md")};
        writeFile(_request.filePath, "# Plan\n");
        _launcher = RecordingLauncher();
    }

    void startsProgramsWithArgumentLists()
    {
        ShareActions actions(_launcher, _clipboard, QDBusConnection::sessionBus());
        QVERIFY(actions.open(_request));
        QVERIFY(actions.email(_request));
        // Checked before the entries are indexed, since a failed check leaves the test.
        QCOMPARE(_launcher.launches.size(), size_t(2));
        QCOMPARE(_launcher.launches[0].program, QStringLiteral("xdg-open"));
        // Opening passes a file URL, while the e-mail attachment below is a plain path.
        QCOMPARE(_launcher.launches[0].arguments,
                 QStringList{QUrl::fromLocalFile(_request.filePath).toString()});
        QCOMPARE(_launcher.launches[1].program, QStringLiteral("xdg-email"));
        // The outer brackets keep the commas of the list from being read as separators of the
        // macro's arguments.
        QCOMPARE(_launcher.launches[1].arguments,
                 (QStringList{"--utf8", "--subject", "Plan a.md", "--attach", _request.filePath}));
    }

    void showInFolderAsksTheFileManager()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "needs a session bus (run under the test session)");
        FakeFileManager manager;
        // The object is registered before the service name, so whoever sees the name can already
        // reach the object.
        QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        ShareActions actions(_launcher, _clipboard, bus);
        QVERIFY(test::awaitTask(actions.showInFolder(_request)));
        // Undone before the checks, because a failed check returns at once and would leave the
        // name taken. The next test counts on having no file manager on the bus.
        bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        // Exactly one URI, that of the file itself rather than its folder.
        QCOMPARE(manager.shown, QStringList{QUrl::fromLocalFile(_request.filePath).toString()});
        // Nothing was started: the folder is only opened through the launcher when the file
        // manager cannot be asked.
        QVERIFY(_launcher.launches.empty());
    }

    void showInFolderWithoutFileManagerOpensTheFolder()
    {
        ShareActions actions(_launcher, _clipboard, QDBusConnection::sessionBus());
        QVERIFY(test::awaitTask(actions.showInFolder(_request)));
        QCOMPARE(_launcher.launches.size(), size_t(1));
        // The fallback gets the URL of the containing folder, without the file selected.
        QCOMPARE(_launcher.launches[0].arguments,
                 QStringList{QUrl::fromLocalFile(_directory.path()).toString()});
    }

    void saveCopyReplacesTheDestination()
    {
        ShareActions actions(_launcher, _clipboard, QDBusConnection::sessionBus());
        const QString destination = _directory.filePath(QStringLiteral("copy.md"));
        // An existing destination with other contents: it has to be replaced, not refused.
        writeFile(destination, "old");
        QVERIFY(actions.saveCopy(_request, destination));
        QFile copy(destination);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("# Plan\n"));
        // Saving onto the source itself counts as success and must not delete the file, which
        // clearing the destination first would do.
        QVERIFY(actions.saveCopy(_request, _request.filePath));
        QVERIFY(QFile::exists(_request.filePath));
        // Missing folders are not created for the copy; the result is false.
        QVERIFY(
            !actions.saveCopy(_request, _directory.filePath(QStringLiteral("no/such/dir/x.md"))));
    }

    void copyPutsTheFileAndItsText_data()
    {
        QTest::addColumn<QString>("mimeType");
        QTest::addColumn<bool>("withText");
        QTest::newRow("markdown") << "text/markdown" << true;
        QTest::newRow("plain text") << "text/plain" << true;
        QTest::newRow("pdf") << "application/pdf" << false;
    }

    void copyPutsTheFileAndItsText()
    {
        QFETCH(QString, mimeType);
        QFETCH(bool, withText);
        // The file on disk is the same text in every row, so the MIME type alone decides whether
        // its text is offered.
        _request.mimeType = mimeType;
        ShareActions actions(_launcher, _clipboard, QDBusConnection::sessionBus());
        actions.copy(_request);
        QVERIFY(_clipboard.last);
        const QUrl url = QUrl::fromLocalFile(_request.filePath);
        QCOMPARE(_clipboard.last->urls(), QList<QUrl>{url});
        // The format GNOME's file manager pastes from: the operation on the first line, then the
        // encoded URL.
        QCOMPARE(_clipboard.last->data(QStringLiteral("x-special/gnome-copied-files")),
                 "copy\n" + url.toEncoded());
        // hasText() is true for URL lists alone, so look at the formats themselves.
        QCOMPARE(_clipboard.last->formats().contains(QStringLiteral("text/plain")), withText);
        if (withText) {
            QCOMPARE(_clipboard.last->text(), QStringLiteral("# Plan\n"));
        }
    }

    void sheetActsOnTheSharedFile()
    {
        ShareActions actions(_launcher, _clipboard, QDBusConnection::sessionBus());
        LinuxShareSheet sheet(actions);
        // Connected before the share, so the signal is caught even when share emits it right away.
        QSignalSpy shown(&sheet, &LinuxShareSheet::shown);
        test::awaitTask(sheet.share(_request));
        QCOMPARE(shown.count(), 1);
        QCOMPARE(sheet.fileName(), QStringLiteral("Plan a.md"));
        QVERIFY(sheet.email());
        // The sheet acts on the file it was last handed; no path is passed with the action.
        QCOMPARE(_launcher.launches.back().arguments.last(), _request.filePath);
        // A destination that is not a local file is refused, as saveCopy works on file paths.
        QVERIFY(!sheet.saveCopy(QUrl(QStringLiteral("https://x.test/a.md"))));
    }

private:
    QTemporaryDir _directory;
    ShareRequest _request;
    // Kept as members so that they outlive the ShareActions each test builds on them.
    RecordingLauncher _launcher;
    RecordingClipboard _clipboard;
};

// A core application without a display is enough here, since the clipboard is replaced by the
// recorder.
QTEST_GUILESS_MAIN(TestShareActions)
#include "test_share_actions.moc"
