/*
 * Connects the app's window to requests from outside it. After start, calls on the main sync
 * channel arrive in handleMainSync, which drains the sync, asks for a new note or opens a note or
 * task; the recording controller's reopen request and sync error messages are passed on as
 * signals. Opening an item checks sign-in, looks the item up, raises the window, switches the tab
 * and only then emits the signal.
 */
#include "ui/shell/app_shell.h"

#include "core/detached_task.h"
#include "notes/notes_repository.h"
#include "recording/recording_controller.h"
#include "sync/sync_coordinator.h"
#include "sync/sync_error_reporter.h"
#include "tasks/tasks_repository.h"

#include <QDebug>

namespace ketravo {

namespace {

const QString component = QStringLiteral("App");

QString idArgument(const QVariant& arguments)
{
    // Arguments that aren't a map, or have no id, give an empty string.
    return arguments.toMap().value(QStringLiteral("id")).toString();
}

} // namespace

AppShell::AppShell(AppShellServices services, QObject* parent)
    : QObject(parent)
    , _services(services)
    , _mainSync(services.messenger, mainSyncChannel)
    , _quickDrawer(services.messenger, quickDrawerChannel)
{}

AppShell::~AppShell()
{
    // Both handlers capture this, so they must be removed before the object goes. Without a start
    // they were never set and are left alone.
    if (_started) {
        _mainSync.setMethodCallHandler(nullptr);
        _services.recordingController.setOnReopenRequested(nullptr);
    }
}

void AppShell::start()
{
    if (_started) {
        return;
    }
    // Set before anything is started, so that a repeated call can't start the bootstrap or
    // subscribe twice.
    _started = true;
    startDetached(_services.authController.bootstrap(), component, QStringLiteral("bootstrap"));
    _services.syncErrorReporter.messages().subscribe(
        this, [this](const QString& message) { emit syncErrorShown(message); });
    _mainSync.setMethodCallHandler(
        [this](runtime::MethodCall call) { return handleMainSync(std::move(call)); });
    // The sheet comes back inside the window without raising it.
    _services.recordingController.setOnReopenRequested([this] { emit newNoteSheetRequested(); });
}

QCoro::Task<void> AppShell::bringToFront()
{
    try {
        // A failure derived from std::exception is logged and ends here, so callers carry on and
        // still open what was asked for.
        co_await _quickDrawer.invokeMethod(QStringLiteral("showMainWindow"));
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[App] showMainWindow failed: ") +
                                    QString::fromUtf8(error.what());
    }
}

QCoro::QmlTask AppShell::signOut()
{
    return _services.authController.logout();
}

QCoro::Task<QVariant> AppShell::handleMainSync(runtime::MethodCall call)
{
    if (call.method == QLatin1String("syncNow")) {
        co_await _services.syncCoordinator.drainNow();
    } else if (call.method == QLatin1String("startVoiceNote")) {
        const Lifetime::Watch alive = _lifetime.watch();
        co_await bringToFront();
        // The shell may have been destroyed while the window was being raised.
        if (alive) {
            emit newNoteSheetRequested();
        }
    } else if (call.method == QLatin1String("openNote")) {
        co_await _openNote(idArgument(call.arguments));
    } else if (call.method == QLatin1String("openTask")) {
        co_await _openTask(idArgument(call.arguments));
    }
    // Every method answers with an empty value, and an unknown one does so without doing anything.
    co_return QVariant();
}

QCoro::Task<void> AppShell::_openNote(QString id)
{
    const Lifetime::Watch alive = _lifetime.watch();
    if (_services.authController.status() != AuthStatus::authenticated) {
        co_return;
    }
    // Looked up before the window is raised, so an id without a note leaves the window as it is.
    const std::optional<Note> note = co_await _services.notesRepository.noteById(id);
    if (!alive || !note) {
        co_return;
    }
    co_await bringToFront();
    // Checked again because each suspension gives the shell another chance to be destroyed.
    if (!alive) {
        co_return;
    }
    _homeShellController.showNotesTab();
    emit noteOpenRequested(id);
}

QCoro::Task<void> AppShell::_openTask(QString id)
{
    const Lifetime::Watch alive = _lifetime.watch();
    // While nobody is signed in the request is dropped, not kept for later.
    if (_services.authController.status() != AuthStatus::authenticated) {
        co_return;
    }
    const std::optional<Task> task = co_await _services.tasksRepository.taskById(id);
    if (!alive || !task) {
        co_return;
    }
    co_await bringToFront();
    if (!alive) {
        co_return;
    }
    // The tab is switched first, so the task opens with its own list already showing.
    _homeShellController.showTasksTab();
    emit taskOpenRequested(id);
}

} // namespace ketravo
