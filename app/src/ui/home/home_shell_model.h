#pragma once
// The home shell: the Notes and Tasks tabs with their counted labels, the account badge,
// the offline banner, the "+" action that follows the tab (the new-note sheet on the notes
// tab, a new task on the tasks tab), the undo message shared by both lists, the cloud AI
// consent dialog, and the data kept fresh by a HomeSyncDriver while the shell lives.

#include "net/connectivity_monitor.h"
#include "notes/notes_display_settings.h"
#include "notes/notes_repository.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/voice_note_recording_flow.h"
#include "tasks/tasks_repository.h"
#include "transcription/transcription_policy.h"
#include "ui/common/offline_banner_model.h"
#include "ui/common/undo_message_model.h"
#include "ui/common/voice_ai_consent_dialog_model.h"
#include "ui/home/home_sync_cycle.h"
#include "ui/home/home_sync_driver.h"
#include "ui/home/new_note_sheet_model.h"
#include "ui/home/notes_tab_model.h"
#include "ui/home/tasks_tab_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace ketravo {

class HomeShellModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Built by the app shell")
    Q_PROPERTY(int tabIndex READ tabIndex WRITE showTab NOTIFY tabIndexChanged)
    Q_PROPERTY(QString notesTabLabel READ notesTabLabel NOTIFY countsChanged)
    Q_PROPERTY(QString tasksTabLabel READ tasksTabLabel NOTIFY countsChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString accountInitial READ accountInitial NOTIFY displayNameChanged)
    Q_PROPERTY(QString newItemTooltip READ newItemTooltip NOTIFY tabIndexChanged)
    Q_PROPERTY(ketravo::NotesTabModel* notesTab READ notesTab CONSTANT)
    Q_PROPERTY(ketravo::TasksTabModel* tasksTab READ tasksTab CONSTANT)
    Q_PROPERTY(ketravo::OfflineBannerModel* offlineBanner READ offlineBanner CONSTANT)
    Q_PROPERTY(ketravo::UndoMessageModel* undoMessage READ undoMessage CONSTANT)
    Q_PROPERTY(ketravo::NewNoteSheetModel* newNoteSheet READ newNoteSheet CONSTANT)
    Q_PROPERTY(ketravo::VoiceAiConsentDialogModel* consentDialog READ consentDialog CONSTANT)

public:
    struct Services
    {
        NotesRepository& notes;
        TasksRepository& tasks;
        SyncStep drainNow;
        QString displayName;
        RecordingController& recording;
        TranscriptionPolicy& policy;
        NoteDraftController& draft;
        VoiceNoteRecordingFlow& flow;
        RecordingTimers& timers;
        SecureCloudAiPreferenceStore& cloudAiPreference;
        ConnectivityMonitor& connectivity;
        NotesDisplaySettings& displaySettings;
        // Starts and stops the server event stream.
        std::function<void()> startEvents;
        std::function<void()> stopEvents;
        // Opens web addresses; the desktop's handler when unset.
        std::function<bool(const QUrl&)> openUrl;
    };

    // Every service outlives the model. Nothing runs until start().
    explicit HomeShellModel(Services services,
                            std::chrono::milliseconds syncPeriod = HomeSyncDriver::defaultPeriod,
                            QObject* parent = nullptr);

    // The first sync cycle, the periodic one and the event stream.
    void start();

    int tabIndex() const { return _tabIndex; }
    // Switches to the tab at once (0 notes, 1 tasks).
    void showTab(int index);
    QString notesTabLabel() const;
    QString tasksTabLabel() const;
    const QString& displayName() const { return _services.displayName; }
    void setDisplayName(const QString& displayName);
    QString accountInitial() const;
    QString newItemTooltip() const;
    NotesTabModel* notesTab() { return _notesTab.get(); }
    TasksTabModel* tasksTab() { return _tasksTab.get(); }
    OfflineBannerModel* offlineBanner() { return &_offlineBanner; }
    UndoMessageModel* undoMessage() { return &_undoMessage; }
    NewNoteSheetModel* newNoteSheet() { return _sheet.get(); }
    VoiceAiConsentDialogModel* consentDialog() { return _consent.get(); }

    // The "+" button.
    Q_INVOKABLE void newItem();
    // The account badge: the owner opens the account page.
    Q_INVOKABLE void openAccount() { emit accountRequested(); }
    // The main window's state; see HomeSyncDriver for what hidden and resumed mean.
    Q_INVOKABLE void windowStateChanged(bool visible, bool minimized, bool active);

signals:
    void tabIndexChanged();
    void countsChanged();
    void displayNameChanged();
    // A new task in the list being viewed (uid and name empty for none).
    void newTaskRequested(const QString& listUid, const QString& listName);
    // A message for the bottom of the window.
    void messageRequested(const QString& text);
    void accountRequested();

private:
    Services _services;
    int _tabIndex = 0;
    qint64 _noteCount = 0;
    qint64 _taskCount = 0;
    UndoMessageModel _undoMessage;
    OfflineBannerModel _offlineBanner;
    std::unique_ptr<VoiceAiConsentDialogModel> _consent;
    std::unique_ptr<NotesTabModel> _notesTab;
    std::unique_ptr<TasksTabModel> _tasksTab;
    std::unique_ptr<NewNoteSheetModel> _sheet;
    std::unique_ptr<ChangeStream<qint64>> _noteCountStream;
    std::unique_ptr<ChangeStream<qint64>> _taskCountStream;
    HomeSyncDriver _sync;
};

} // namespace ketravo
