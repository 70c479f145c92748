#pragma once
// The parts the composition root builds one engine's services from, one per subsystem. Each
// part owns its members in the order they are built (they are destroyed in the reverse
// order, after everything that refers to them) and takes the parts it uses; a part is built
// after those. The parts that own sync jobs register the jobs' handlers with the runner.

#include "api/api_client.h"
#include "api/http_reachability_probe.h"
#include "auth/apple_authenticator.h"
#include "auth/auth_controller.h"
#include "auth/auth_repository.h"
#include "auth/biometric_preference_store.h"
#include "auth/http_auth_api.h"
#include "auth/oauth_coordinator.h"
#include "auth/platform_device_identity_provider.h"
#include "auth/secure_token_store.h"
#include "config/app_config.h"
#include "data/app_database.h"
#include "export/exporter.h"
#include "meeting/meeting_audio_recorder.h"
#include "meeting/meeting_recovery.h"
#include "meeting/meeting_settings.h"
#include "meeting/native_meeting_detector.h"
#include "meeting/native_meeting_notifications.h"
#include "net/connectivity_monitor.h"
#include "notes/audio_source_resolver.h"
#include "notes/cloud_ai_preference_store.h"
#include "notes/notes_api.h"
#include "notes/notes_display_settings.h"
#include "notes/notes_repository.h"
#include "platform/linux/browser_web_authenticator.h"
#include "platform/linux/fprint_biometric_authenticator.h"
#include "platform/linux/leftover_meeting_tracks.h"
#include "platform/linux/linux_share_sheet.h"
#include "platform/linux/platform_recorder.h"
#include "platform/linux/share_actions.h"
#include "platform/linux/share_ports.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/recording_files.h"
#include "recording/recording_recovery.h"
#include "recording/recording_timers.h"
#include "recording/voice_note_recording_flow.h"
#include "sync/job_queue.h"
#include "sync/job_runner.h"
#include "sync/realtime_sync.h"
#include "sync/sync_coordinator.h"
#include "sync/sync_error_reporter.h"
#include "tasks/http_tasks_api.h"
#include "tasks/tasks_repository.h"
#include "transcription/cloud_transcriber.h"
#include "transcription/host_whisper_transcriber.h"
#include "transcription/transcription_policy.h"

#include <ketravo/runtime/binary_messenger.h>
#include <memory>

namespace ketravo {

// The way to the server: the stored tokens, the client that sends them, and whether the
// machine is online.
struct ServerPart
{
    explicit ServerPart(const AppConfig& config);

    SecureTokenStore tokenStore;
    ApiClient apiClient;
    std::unique_ptr<ConnectivityMonitor> connectivity;
    HttpReachabilityProbe reachabilityProbe;
};

// The session: sign-in in the browser or with a password, the biometric unlock, and the
// controller the sign-in screens use.
struct AccountsPart
{
    explicit AccountsPart(ServerPart& server);

    HttpAuthApi authApi;
    PlatformDeviceIdentityProvider deviceIdentity;
    AuthRepository authRepository;
    BrowserWebAuthenticator webAuthenticator;
    OAuthCoordinator oauthCoordinator;
    FprintBiometricAuthenticator biometricAuthenticator;
    UnavailableAppleAuthenticator appleAuthenticator;
    SecureBiometricPreferenceStore biometricPreference;
    AuthController authController;
};

// What the engine keeps on this machine: the database file with its job queue, and the
// directory where recordings wait for their upload.
struct StoragePart
{
    StoragePart();

    AppDatabase database;
    JobQueue jobQueue;
    RecordingFiles recordingFiles;
};

// Notes and notebooks: the repository with the endpoints and the cloud AI choice it uses,
// how the list is shown, and where a note's audio is played from.
struct NotesPart
{
    NotesPart(ServerPart& server, StoragePart& storage);

    // The push and pull of notes and notebooks, processing, and the upload of a voice note,
    // which then removes the uploaded recording.
    void registerJobHandlers(JobRunner::Handlers& handlers);

    HttpNotesApi api;
    SecureCloudAiPreferenceStore cloudAiPreference;
    NotesRepository repository;
    NotesDisplaySettings displaySettings;
    AudioSourceResolver audioSourceResolver;

private:
    const RecordingFiles& _recordingFiles;
};

// Tasks and task lists.
struct TasksPart
{
    TasksPart(ServerPart& server, StoragePart& storage);

    // The push and pull of tasks and task lists.
    void registerJobHandlers(JobRunner::Handlers& handlers);

    HttpTasksApi api;
    TasksRepository repository;
};

// The sync engine: the runner that empties the job queue with the handlers the notes and
// the tasks register, the coordinator that decides when it drains, the messages about jobs
// that failed for good, and the server's event stream.
struct SyncPart
{
    SyncPart(ServerPart& server, StoragePart& storage, NotesPart& notes, TasksPart& tasks);

    SyncErrorReporter errorReporter;
    JobRunner jobRunner;
    SyncCoordinator coordinator;
    // Not running: the home screen starts it once a session is open.
    RealtimeSync realtime;
};

// The engine's end of its channels to the host. Without one given, the end of channels no
// host listens on: nothing is transcribed on the device and no meeting is detected.
struct HostPart
{
    explicit HostPart(runtime::MessengerEnd* given);

    std::unique_ptr<runtime::BinaryMessenger> hostlessMessenger;
    runtime::MessengerEnd& end;
};

// Transcription of voice notes, on the device through the host or in the cloud.
struct TranscriptionPart
{
    TranscriptionPart(ServerPart& server, NotesPart& notes, HostPart& host);

    HostWhisperTranscriber onDevice;
    CloudTranscriber cloud;
    TranscriptionPolicy policy;
};

// Microphone voice notes: the recorder, the note being recorded, the flow from a recording
// to a saved note, and the pick-up of recordings a crash left behind.
struct RecordingPart
{
    RecordingPart(StoragePart& storage, NotesPart& notes, TranscriptionPart& transcription,
                  SyncPart& sync);

    SystemRecordingTimers timers;
    PlatformRecorder recorder;
    RecordingController controller;
    NoteDraftController draft;
    VoiceNoteRecordingFlow flow;
    RecordingRecovery recovery;
};

// Meetings: the host's meeting watcher, driven by the detection settings, its
// notifications, and meetings recorded through the host (microphone and system audio) and
// saved as voice notes. The watcher ignores the microphone while the app itself records.
struct MeetingsPart
{
    MeetingsPart(HostPart& host, StoragePart& storage, NotesPart& notes,
                 TranscriptionPart& transcription, SyncPart& sync, RecordingPart& recording);

    NativeMeetingDetector detector;
    NativeMeetingNotifications notifications;
    MeetingSettings settings;
    MeetingAudioRecorder audioRecorder;
    RecordingController recordingController;
    NoteDraftController draft;
    VoiceNoteRecordingFlow recordingFlow;
    LeftoverMeetingTracks leftovers;
    MeetingRecovery recovery;
};

// Export and the engine's share dialog: the root screen shows the dialog for the share
// sheet, and the detail screens export through the exporter.
struct ExportPart
{
    ExportPart();

    QProcessLauncher processLauncher;
    SystemClipboardWriter clipboard;
    ShareActions shareActions;
    LinuxShareSheet shareSheet;
    Exporter exporter;
};

} // namespace ketravo
