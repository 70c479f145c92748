#pragma once
// What the home view-models and screens stand on: a real database with the real notes and
// tasks repositories, a recording controller over a fake recorder and manual timers, the
// draft and recording flow, and a connectivity the test switches. Nothing listens at the
// server address, so pushes fail and stay queued and the rows stay local.

#include "api/api_client.h"
#include "fake_recorder.h"
#include "manual_timers.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "net/connectivity_monitor.h"
#include "notes/notes_display_settings.h"
#include "notes/notes_repository.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/voice_note_recording_flow.h"
#include "started_task.h"
#include "tasks/tasks_repository.h"
#include "transcription/transcription_policy.h"
#include "ui/home/home_sync_cycle.h"

#include <QTemporaryDir>
#include <optional>

namespace ketravo::test {

class SilentTranscriber final : public Transcriber
{
public:
    QCoro::Task<TranscriptionResult> transcribe(QString) override
    {
        co_return TranscriptionResult{QString(), std::nullopt};
    }
};

// Online as far as asked; publishing on `changes` tells the screens it went off or on line.
class ManualConnectivity final : public ConnectivityMonitor
{
public:
    QCoro::Task<bool> isOnline() override { co_return true; }
    ChangeStream<bool>& onlineChanges() override { return changes; }

    ChangeStream<bool> changes{Replay::latest};
};

struct HomeServices
{
    HomeServices()
    {
        awaitTask(cloudAi.setAllowed(false));
        awaitTask(displaySettings.refresh());
    }

    QTemporaryDir folder;
    // The time the notes repository stamps rows with: the real time until a test sets it.
    std::optional<QDateTime> now;
    AppDatabase database{folder.filePath(QStringLiteral("ketravo.sqlite"))};
    JobQueue queue{database, 5};
    MemoryTokenStore tokens;
    ApiClient client{AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:9")),
                     tokens};
    HttpNotesApi notesApi{client};
    HttpTasksApi tasksApi{client};
    std::shared_ptr<MemorySecureStore> keychain = std::make_shared<MemorySecureStore>();
    SecureCloudAiPreferenceStore cloudAi{keychain};
    NotesRepository notes{notesApi, cloudAi, database, queue,
                          [this] { return now.value_or(QDateTime::currentDateTime()); }};
    TasksRepository tasks{tasksApi, database, queue};
    SilentTranscriber local;
    SilentTranscriber cloud;
    ManualConnectivity connectivity;
    TranscriptionPolicy policy{local, cloud, cloudAi, connectivity};
    NotesDisplaySettings displaySettings{
        std::make_shared<SecureNotesDisplayPreferenceStore>(keychain)};
    RecordingFiles files{folder.filePath(QStringLiteral("recordings"))};
    FakeRecorder recorder;
    ManualTimers timers;
    RecordingController controller{recorder, files, timers};
    NoteDraftController draft;
    int drains = 0;
    SyncStep drainNow = [this]() -> QCoro::Task<void> {
        ++drains;
        co_return;
    };
    VoiceNoteRecordingFlow flow{controller, draft, notes, policy, drainNow, timers};
};

} // namespace ketravo::test
