#include "app/app_dependencies.h"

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
#include "core/detached_task.h"
#include "data/app_database.h"
#include "export/exporter.h"
#include "meeting/meeting_audio_recorder.h"
#include "meeting/meeting_preference_store.h"
#include "meeting/meeting_recovery.h"
#include "meeting/meeting_settings.h"
#include "meeting/meeting_watcher_rule.h"
#include "meeting/native_meeting_detector.h"
#include "meeting/native_meeting_notifications.h"
#include "net/platform_connectivity_monitor.h"
#include "notes/audio_source_resolver.h"
#include "notes/cloud_ai_preference_store.h"
#include "notes/notes_api.h"
#include "notes/notes_display_preference_store.h"
#include "notes/notes_display_settings.h"
#include "notes/notes_repository.h"
#include "platform/linux/browser_web_authenticator.h"
#include "platform/linux/connection_report_sources.h"
#include "platform/linux/fprint_biometric_authenticator.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/leftover_meeting_tracks.h"
#include "platform/linux/linux_share_sheet.h"
#include "platform/linux/platform_recorder.h"
#include "platform/linux/recording_repair.h"
#include "platform/linux/share_actions.h"
#include "recording/note_draft_controller.h"
#include "recording/recording_controller.h"
#include "recording/recording_files.h"
#include "recording/recording_recovery.h"
#include "recording/recording_timers.h"
#include "recording/voice_note_recording_flow.h"
#include "sync/job_runner.h"
#include "sync/realtime_sync.h"
#include "sync/sync_coordinator.h"
#include "sync/sync_error_reporter.h"
#include "tasks/http_tasks_api.h"
#include "tasks/tasks_repository.h"
#include "transcription/cloud_transcriber.h"
#include "transcription/host_whisper_transcriber.h"
#include "transcription/transcription_policy.h"

#include <QDBusConnection>
#include <ketravo/runtime/binary_messenger.h>

namespace ketravo {

namespace {

constexpr int maxJobAttempts = 5;

// One set for the whole process, so that both engines' queues tell a job claimed
// by a process that died from one the other engine is running.
std::shared_ptr<ClaimedJobs> processClaims()
{
    static const std::shared_ptr<ClaimedJobs> claims = std::make_shared<ClaimedJobs>();
    return claims;
}

// Every service of one engine, in the order it is built; members are destroyed
// in the reverse order, after everything that refers to them.
struct ServiceGraph
{
    ServiceGraph(const AppConfig& config, const BootstrapOptions& options)
        : tokenStore(KeychainSecureStore::tokenStorage())
        , apiClient(config, tokenStore)
        , authApi(apiClient)
        , audioSourceResolver(apiClient, tokenStore)
        , connectivity(
              std::make_unique<PlatformConnectivityMonitor>(makePlatformConnectionSource()))
        , reachabilityProbe(apiClient.plain())
        , deviceIdentity(KeychainSecureStore::preferenceStorage(), appVersion())
        , authRepository(authApi, tokenStore, deviceIdentity, connectivity.get(),
                         &reachabilityProbe)
        , oauthCoordinator(authRepository, webAuthenticator)
        , biometricPreference(KeychainSecureStore::preferenceStorage())
        , authController(authRepository, oauthCoordinator, appleAuthenticator,
                         biometricAuthenticator, biometricPreference)
        , database(AppDatabase::defaultFilePath())
        , jobQueue(database, maxJobAttempts, &QDateTime::currentDateTime, processClaims())
        , notesApi(apiClient)
        , cloudAiPreference(KeychainSecureStore::preferenceStorage())
        , notesRepository(notesApi, cloudAiPreference, database, jobQueue)
        , tasksApi(apiClient)
        , tasksRepository(tasksApi, database, jobQueue)
        , jobRunner(jobQueue, jobHandlers(),
                    [this](const SyncJob& job, const std::exception_ptr& error) {
                        syncErrorReporter.reportJobFailure(job, error);
                    })
        , syncCoordinator(*connectivity, jobRunner)
        , hostlessMessenger(options.messenger ? nullptr
                                              : std::make_unique<runtime::BinaryMessenger>())
        , host(options.messenger ? *options.messenger : hostlessMessenger->appEnd())
        , hostWhisper(host)
        , cloudTranscriber(notesApi)
        , transcriptionPolicy(hostWhisper, cloudTranscriber, cloudAiPreference, *connectivity)
        , recordingFiles(RecordingFiles::defaultDirectory())
        , recordingController(platformRecorder, recordingFiles, recordingTimers)
        , recordingFlow(
              recordingController, noteDraftController, notesRepository, transcriptionPolicy,
              [this] { return syncCoordinator.drainNow(); }, recordingTimers)
        , recordingRecovery(recordingFiles, notesRepository, database, &repairRecording)
        , realtimeSync(apiClient.authenticated(), notesRepository, tasksRepository)
        , notesDisplaySettings(std::make_shared<SecureNotesDisplayPreferenceStore>(
              KeychainSecureStore::preferenceStorage()))
        , meetingDetector(host)
        , meetingNotifications(host)
        , meetingSettings(std::make_shared<SecureMeetingPreferenceStore>(
              KeychainSecureStore::preferenceStorage()))
        , meetingAudioRecorder(host)
        , meetingRecordingController(meetingAudioRecorder, recordingFiles, recordingTimers)
        , meetingRecordingFlow(
              meetingRecordingController, meetingDraftController, notesRepository,
              transcriptionPolicy, [this] { return syncCoordinator.drainNow(); }, recordingTimers)
        , leftoverMeetings(recordingFiles.directory())
        , meetingRecovery(leftoverMeetings, recordingFiles, notesRepository)
        , shareActions(processLauncher, clipboard, QDBusConnection::sessionBus())
        , shareSheet(shareActions)
        , exporter(shareSheet, Exporter::defaultDirectory())
    {
        apiClient.setRefreshSession([this] { return authRepository.refreshSession(); });
        authRepository.setClearLocalData([this] { return clearUserData(); });
        if (options.startSync) {
            syncCoordinator.start();
        }
        authRepository.setFlushPendingSync([this] { return syncCoordinator.flush(); });
        followMeetingSettings(meetingSettings, meetingDetector, meetingNotifications);
        startDetached(askSystemAudioSupport(meetingDetector, meetingSettings),
                      QStringLiteral("MeetingSettings"), QStringLiteral("system audio support"));
        // The host's meeting watcher ignores the microphone while the app itself records.
        for (RecordingController* controller :
             {&recordingController, &meetingRecordingController}) {
            controller->setOnSelfRecordingChanged(
                [this](bool active) { meetingDetector.setSelfRecording(active); });
        }
        // One engine picks up what a crash left behind, before anything records there.
        if (options.startSync) {
            startDetached(recoverRecordings(leftoverMeetings.find()),
                          QStringLiteral("RecordingRecovery"), QStringLiteral("recovery"));
        }
    }

    // Nothing of the ended session may land after the tables are emptied: the drain in
    // progress (a pull still merging) and the events being applied finish first, and
    // the runner holds still until the data is gone.
    QCoro::Task<void> clearUserData()
    {
        co_await jobRunner.stop();
        realtimeSync.stop();
        co_await realtimeSync.eventsApplied();
        try {
            co_await database.clearAllUserData();
        } catch (...) {
            jobRunner.resume();
            throw;
        }
        jobRunner.resume();
    }

    // The meetings are looked for by the caller, before this run can record one; they come
    // last, as finishing a long one takes a while.
    QCoro::Task<void> recoverRecordings(QStringList leftoverMeetingIds)
    {
        // Named tasks: see core/named_task.h.
        QCoro::Task<int> recovering = recordingRecovery.recover();
        const int recordings = co_await std::move(recovering);
        QCoro::Task<int> recoveringMeetings =
            meetingRecovery.recover(std::move(leftoverMeetingIds));
        const int meetings = co_await std::move(recoveringMeetings);
        if (recordings + meetings > 0) {
            QCoro::Task<void> draining = syncCoordinator.drainNow();
            co_await std::move(draining);
        }
    }

    JobRunner::Handlers jobHandlers()
    {
        return {
            {JobType::pushNote, [this](SyncJob job) { return notesRepository.handlePushJob(job); }},
            {JobType::pullNotes,
             [this](SyncJob job) { return notesRepository.handlePullJob(job); }},
            {JobType::uploadAudio,
             [this](SyncJob job) {
                 return uploadAndRemoveRecording(notesRepository, recordingFiles, job);
             }},
            {JobType::processNote,
             [this](SyncJob job) { return notesRepository.handleProcessNoteJob(job); }},
            {JobType::pushTask, [this](SyncJob job) { return tasksRepository.handlePushJob(job); }},
            {JobType::pullTasks,
             [this](SyncJob job) { return tasksRepository.handlePullJob(job); }},
            {JobType::pushNotebook,
             [this](SyncJob job) { return notesRepository.handlePushNotebookJob(job); }},
            {JobType::pullNotebooks,
             [this](SyncJob job) { return notesRepository.handlePullNotebooksJob(job); }},
            {JobType::pushTaskList,
             [this](SyncJob job) { return tasksRepository.handlePushTaskListJob(job); }},
            {JobType::pullTaskLists,
             [this](SyncJob job) { return tasksRepository.handlePullTaskListsJob(job); }},
        };
    }

    SecureTokenStore tokenStore;
    ApiClient apiClient;
    HttpAuthApi authApi;
    AudioSourceResolver audioSourceResolver;
    std::unique_ptr<ConnectivityMonitor> connectivity;
    HttpReachabilityProbe reachabilityProbe;
    PlatformDeviceIdentityProvider deviceIdentity;
    AuthRepository authRepository;
    BrowserWebAuthenticator webAuthenticator;
    OAuthCoordinator oauthCoordinator;
    FprintBiometricAuthenticator biometricAuthenticator;
    UnavailableAppleAuthenticator appleAuthenticator;
    SecureBiometricPreferenceStore biometricPreference;
    AuthController authController;
    AppDatabase database;
    JobQueue jobQueue;
    HttpNotesApi notesApi;
    SecureCloudAiPreferenceStore cloudAiPreference;
    NotesRepository notesRepository;
    HttpTasksApi tasksApi;
    TasksRepository tasksRepository;
    SyncErrorReporter syncErrorReporter;
    JobRunner jobRunner;
    SyncCoordinator syncCoordinator;
    std::unique_ptr<runtime::BinaryMessenger> hostlessMessenger;
    runtime::MessengerEnd& host;
    HostWhisperTranscriber hostWhisper;
    CloudTranscriber cloudTranscriber;
    TranscriptionPolicy transcriptionPolicy;
    SystemRecordingTimers recordingTimers;
    RecordingFiles recordingFiles;
    PlatformRecorder platformRecorder;
    RecordingController recordingController;
    NoteDraftController noteDraftController;
    VoiceNoteRecordingFlow recordingFlow;
    RecordingRecovery recordingRecovery;
    // Not running: the home screen starts it once a session is open.
    RealtimeSync realtimeSync;
    NotesDisplaySettings notesDisplaySettings;
    NativeMeetingDetector meetingDetector;
    NativeMeetingNotifications meetingNotifications;
    MeetingSettings meetingSettings;
    MeetingAudioRecorder meetingAudioRecorder;
    RecordingController meetingRecordingController;
    NoteDraftController meetingDraftController;
    VoiceNoteRecordingFlow meetingRecordingFlow;
    LeftoverMeetingTracks leftoverMeetings;
    MeetingRecovery meetingRecovery;
    QProcessLauncher processLauncher;
    SystemClipboardWriter clipboard;
    ShareActions shareActions;
    LinuxShareSheet shareSheet;
    Exporter exporter;
};

} // namespace

AppDependencies AppDependencies::bootstrap(BootstrapOptions options)
{
    AppConfig config = options.config.value_or(AppConfig::fromEnvironment());
    auto graph = std::make_shared<ServiceGraph>(config, options);
    return AppDependencies{
        std::move(config),
        std::shared_ptr<AuthController>(graph, &graph->authController),
        std::shared_ptr<NotesRepository>(graph, &graph->notesRepository),
        std::shared_ptr<SyncCoordinator>(graph, &graph->syncCoordinator),
        std::shared_ptr<TranscriptionPolicy>(graph, &graph->transcriptionPolicy),
        std::shared_ptr<RecordingController>(graph, &graph->recordingController),
        std::shared_ptr<TasksRepository>(graph, &graph->tasksRepository),
        std::shared_ptr<NoteDraftController>(graph, &graph->noteDraftController),
        std::shared_ptr<VoiceNoteRecordingFlow>(graph, &graph->recordingFlow),
        std::shared_ptr<RealtimeSync>(graph, &graph->realtimeSync),
        std::shared_ptr<SyncErrorReporter>(graph, &graph->syncErrorReporter),
        std::shared_ptr<ConnectivityMonitor>(graph, graph->connectivity.get()),
        std::shared_ptr<NotesDisplaySettings>(graph, &graph->notesDisplaySettings),
        std::shared_ptr<AudioSourceResolver>(graph, &graph->audioSourceResolver),
        std::shared_ptr<NativeMeetingDetector>(graph, &graph->meetingDetector),
        std::shared_ptr<NativeMeetingNotifications>(graph, &graph->meetingNotifications),
        std::shared_ptr<MeetingSettings>(graph, &graph->meetingSettings),
        std::shared_ptr<RecordingController>(graph, &graph->meetingRecordingController),
        std::shared_ptr<NoteDraftController>(graph, &graph->meetingDraftController),
        std::shared_ptr<VoiceNoteRecordingFlow>(graph, &graph->meetingRecordingFlow),
        std::shared_ptr<Exporter>(graph, &graph->exporter),
        std::shared_ptr<LinuxShareSheet>(graph, &graph->shareSheet),
        std::shared_ptr<SecureCloudAiPreferenceStore>(graph, &graph->cloudAiPreference),
        std::shared_ptr<RecordingTimers>(graph, &graph->recordingTimers),
    };
}

} // namespace ketravo
