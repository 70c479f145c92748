#pragma once
// The main window's shell behind KetravoApp: starts the session, and is the one
// place where requests from outside the window come in: the host's "kt.mainsync"
// channel (syncNow, startVoiceNote, openNote, openTask), the voice-note recorder's
// wish to bring its sheet back, and the messages of jobs that failed for good.
// The window reacts to its signals with the navigator and the message area.
//
// Start-up, in this order: the session's bootstrap (not awaited), the sync error
// subscription, the channel handler, the recorder's reopen callback. Notes and
// tasks open only while signed in, and only when they exist; bringing the window
// to the front asks the host ("showMainWindow" on "kt.quickdrawer"), and a host
// that cannot is logged and ignored.

#include "auth/auth_controller.h"
#include "core/lifetime.h"
#include "ui/shell/home_shell_controller.h"

#include <QCoro/QCoroQmlTask>
#include <QObject>
#include <QVariant>
#include <QtQmlIntegration>
#include <ketravo/runtime/method_channel.h>

namespace ketravo {

class NotesRepository;
class RecordingController;
class SyncCoordinator;
class SyncErrorReporter;
class TasksRepository;

struct AppShellServices
{
    AuthController& authController;
    SyncCoordinator& syncCoordinator;
    NotesRepository& notesRepository;
    TasksRepository& tasksRepository;
    SyncErrorReporter& syncErrorReporter;
    // Microphone voice notes.
    RecordingController& recordingController;
    // The engine's end of its channels to the host.
    runtime::MessengerEnd& messenger;
};

class AppShell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main entry point builds the app shell")
    Q_PROPERTY(ketravo::AuthController* authController READ authController CONSTANT)
    Q_PROPERTY(ketravo::HomeShellController* homeShellController READ homeShellController CONSTANT)

public:
    static inline const QString mainSyncChannel = QStringLiteral("kt.mainsync");
    static inline const QString quickDrawerChannel = QStringLiteral("kt.quickdrawer");

    explicit AppShell(AppShellServices services, QObject* parent = nullptr);
    ~AppShell() override;

    AuthController* authController() const { return &_services.authController; }
    HomeShellController* homeShellController() { return &_homeShellController; }

    // Once, when the window's content exists.
    Q_INVOKABLE void start();
    QCoro::Task<void> bringToFront();
    Q_INVOKABLE QCoro::QmlTask signOut();

    // What "kt.mainsync" answers; null for every method, known or not.
    QCoro::Task<QVariant> handleMainSync(runtime::MethodCall call);

signals:
    // The window shows the text as a floating message, replacing the one on screen.
    void syncErrorShown(const QString& message);
    void newNoteSheetRequested();
    // The window closes every page above the home shell and opens the note or task;
    // the home shell is already on the right tab.
    void noteOpenRequested(const QString& id);
    void taskOpenRequested(const QString& id);

private:
    QCoro::Task<void> _openNote(QString id);
    QCoro::Task<void> _openTask(QString id);

    AppShellServices _services;
    HomeShellController _homeShellController;
    runtime::MethodChannel _mainSync;
    runtime::MethodChannel _quickDrawer;
    bool _started = false;
    Lifetime _lifetime{"AppShell"};
};

} // namespace ketravo
