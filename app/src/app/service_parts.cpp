/*
 * Builds the services of one engine in groups, each constructor taking the earlier parts it
 * depends on and passing their members on by reference or pointer, so those parts have to outlive
 * the ones built from them. Queued work crosses several parts: the queue belongs to storage, the
 * handlers come from notes and tasks, and the runner that brings them together sits in sync.
 * Recording and meetings reach back to sync through a callback that drains the queue.
 */
#include "app/service_parts.h"

#include "core/detached_task.h"
#include "meeting/meeting_preference_store.h"
#include "meeting/meeting_watcher_rule.h"
#include "net/platform_connectivity_monitor.h"
#include "notes/note_job_handlers.h"
#include "notes/notes_display_preference_store.h"
#include "platform/linux/connection_report_sources.h"
#include "platform/linux/keychain_secure_store.h"
#include "platform/linux/recording_repair.h"
#include "tasks/task_job_handlers.h"

#include <QDBusConnection>

namespace ketravo {

namespace {

constexpr int maxJobAttempts = 5;

// One set for the whole process, so that both engines' queues tell a job claimed
// by a process that died from one the other engine is running.
std::shared_ptr<ClaimedJobs> processClaims()
{
    // Created on the first call, which C++ makes thread-safe, then handed to the job queue of each
    // StoragePart.
    static const std::shared_ptr<ClaimedJobs> claims = std::make_shared<ClaimedJobs>();
    return claims;
}

// Every job type's handler, from the part that owns the jobs.
JobRunner::Handlers jobHandlers(NotesPart& notes, TasksPart& tasks)
{
    JobRunner::Handlers handlers;
    notes.registerJobHandlers(handlers);
    tasks.registerJobHandlers(handlers);
    return handlers;
}

} // namespace

// Members are initialised in the order the class declares them, whatever this list says: apiClient
// has to come before reachabilityProbe, as plain() is called on it here.
ServerPart::ServerPart(const AppConfig& config)
    : tokenStore(KeychainSecureStore::tokenStorage())
    , apiClient(config, tokenStore)
    , connectivity(std::make_unique<PlatformConnectivityMonitor>(makePlatformConnectionSource()))
    , reachabilityProbe(apiClient.plain())
{}

// The repository gets plain pointers to the connectivity monitor and the probe; both stay owned by
// the server part.
AccountsPart::AccountsPart(ServerPart& server)
    : authApi(server.apiClient)
    , deviceIdentity(KeychainSecureStore::preferenceStorage(), appVersion())
    , authRepository(authApi, server.tokenStore, deviceIdentity, server.connectivity.get(),
                     &server.reachabilityProbe)
    , oauthCoordinator(authRepository, webAuthenticator)
    , biometricPreference(KeychainSecureStore::preferenceStorage())
    , authController(authRepository, oauthCoordinator, appleAuthenticator, biometricAuthenticator,
                     biometricPreference)
{}

// Each engine's part makes its own database object on the same default path; only the claims are
// common to the process.
StoragePart::StoragePart()
    : database(AppDatabase::defaultFilePath())
    , jobQueue(database, maxJobAttempts, &QDateTime::currentDateTime, processClaims())
    , recordingFiles(RecordingFiles::defaultDirectory())
{}

NotesPart::NotesPart(ServerPart& server, StoragePart& storage)
    : api(server.apiClient)
    , cloudAiPreference(KeychainSecureStore::preferenceStorage())
    , repository(api, cloudAiPreference, storage.database, storage.jobQueue)
    , displaySettings(std::make_shared<SecureNotesDisplayPreferenceStore>(
          KeychainSecureStore::preferenceStorage()))
    , audioSourceResolver(server.apiClient, server.tokenStore)
    , _recordingFiles(storage.recordingFiles)
{}

// Runs while SyncPart is being built, which is why the constructor keeps _recordingFiles. The
// clean-up is registered second, so the set it receives already holds the note handlers.
void NotesPart::registerJobHandlers(JobRunner::Handlers& handlers)
{
    registerNoteJobHandlers(handlers, repository);
    removeRecordingsOnceUploaded(handlers, repository, _recordingFiles);
}

TasksPart::TasksPart(ServerPart& server, StoragePart& storage)
    : api(server.apiClient)
    , repository(api, storage.database, storage.jobQueue)
{}

void TasksPart::registerJobHandlers(JobRunner::Handlers& handlers)
{
    registerTaskJobHandlers(handlers, repository);
}

// The failure callback holds this part's address, so the part must not be moved once built. It
// reaches for errorReporter only when a job fails, not during construction.
SyncPart::SyncPart(ServerPart& server, StoragePart& storage, NotesPart& notes, TasksPart& tasks)
    : jobRunner(storage.jobQueue, jobHandlers(notes, tasks),
                [this](const SyncJob& job, const std::exception_ptr& error) {
                    errorReporter.reportJobFailure(job, error);
                })
    , coordinator(*server.connectivity, jobRunner)
    , realtime(server.apiClient.authenticated(), notes.repository, tasks.repository)
{}

// With a null pointer the part makes a messenger of its own and uses its app end, so the other
// parts can take host.end without checking for a host. The messenger has to be initialised before
// end, which dereferences it.
HostPart::HostPart(runtime::MessengerEnd* given)
    : hostlessMessenger(given ? nullptr : std::make_unique<runtime::BinaryMessenger>())
    , end(given ? *given : hostlessMessenger->appEnd())
{}

TranscriptionPart::TranscriptionPart(ServerPart& server, NotesPart& notes, HostPart& host)
    : onDevice(host.end)
    , cloud(notes.api)
    , policy(onDevice, cloud, notes.cloudAiPreference, *server.connectivity)
{}

// The drain callback captures the caller's SyncPart itself, not the parameter, so it stays valid
// after this constructor for as long as that part lives. The controller and the flow are given the
// same timers.
RecordingPart::RecordingPart(StoragePart& storage, NotesPart& notes,
                             TranscriptionPart& transcription, SyncPart& sync)
    : controller(recorder, storage.recordingFiles, timers)
    , flow(
          controller, draft, notes.repository, transcription.policy,
          [&sync] { return sync.coordinator.drainNow(); }, timers)
    , recovery(storage.recordingFiles, notes.repository, storage.database, &repairRecording)
{}

// Meetings have their own recorder, controller, draft and flow, but use the voice notes' timers
// and the same recording files.
MeetingsPart::MeetingsPart(HostPart& host, StoragePart& storage, NotesPart& notes,
                           TranscriptionPart& transcription, SyncPart& sync,
                           RecordingPart& recording)
    : detector(host.end)
    , notifications(host.end)
    , settings(
          std::make_shared<SecureMeetingPreferenceStore>(KeychainSecureStore::preferenceStorage()))
    , audioRecorder(host.end)
    , recordingController(audioRecorder, storage.recordingFiles, recording.timers)
    , recordingFlow(
          recordingController, draft, notes.repository, transcription.policy,
          [&sync] { return sync.coordinator.drainNow(); }, recording.timers)
    , leftovers(storage.recordingFiles.directory())
    , recovery(leftovers, storage.recordingFiles, notes.repository)
{
    followMeetingSettings(settings, detector, notifications);
    // A constructor cannot await, so the question runs detached and may be answered after the part
    // is built.
    startDetached(askSystemAudioSupport(detector, settings), QStringLiteral("MeetingSettings"),
                  QStringLiteral("system audio support"));
    // Voice notes count as the app's own recording just as meetings do, so both controllers report
    // to the one detector.
    for (RecordingController* controller : {&recording.controller, &recordingController}) {
        controller->setOnSelfRecordingChanged(
            [this](bool active) { detector.setSelfRecording(active); });
    }
}

// Each service is built on the one before it, from the share actions to the sheet to the exporter,
// and the class has to declare them in that order.
ExportPart::ExportPart()
    : shareActions(processLauncher, clipboard, QDBusConnection::sessionBus())
    , shareSheet(shareActions)
    , exporter(shareSheet, Exporter::defaultDirectory())
{}

} // namespace ketravo
