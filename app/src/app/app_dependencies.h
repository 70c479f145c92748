#pragma once
// The composition root: builds every service of one UI engine, once, in dependency
// order, and hands screens the record of the ones they use. The record's fields
// share one service graph: the services it does not name (the database, the job
// queue and runner) live exactly as long as any field does, and nothing in the
// graph is torn down while the engine runs.

#include "config/app_config.h"

#include <memory>
#include <optional>

namespace ketravo {

namespace runtime {
class MessengerEnd;
}

class AudioSourceResolver;
class AuthController;
class ConnectivityMonitor;
class Exporter;
class LinuxShareSheet;
class MeetingSettings;
class NativeMeetingDetector;
class NativeMeetingNotifications;
class NoteDraftController;
class NotesDisplaySettings;
class NotesRepository;
class RealtimeSync;
class RecordingController;
class RecordingTimers;
class SecureCloudAiPreferenceStore;
class SyncCoordinator;
class SyncErrorReporter;
class TasksRepository;
class TranscriptionPolicy;
class VoiceNoteRecordingFlow;

struct BootstrapOptions
{
    // The main engine syncs on its own; the quick drawer engine asks the main one.
    bool startSync = true;
    // The server to talk to; unset, the one the build was made for.
    std::optional<AppConfig> config = std::nullopt;
    // The engine's end of its channels to the host ("kt.whisper", the meeting channels);
    // without one the app talks to no host: nothing is transcribed on the device and no
    // meeting is detected or recorded.
    runtime::MessengerEnd* messenger = nullptr;
};

struct AppDependencies
{
    AppConfig config;
    std::shared_ptr<AuthController> authController;
    std::shared_ptr<NotesRepository> notesRepository;
    std::shared_ptr<SyncCoordinator> syncCoordinator;
    std::shared_ptr<TranscriptionPolicy> transcriptionPolicy;
    // Microphone voice notes.
    std::shared_ptr<RecordingController> recordingController;
    std::shared_ptr<TasksRepository> tasksRepository;
    std::shared_ptr<NoteDraftController> noteDraftController;
    std::shared_ptr<VoiceNoteRecordingFlow> recordingFlow;
    // Built stopped; the home screen starts it.
    std::shared_ptr<RealtimeSync> realtimeSync;
    std::shared_ptr<SyncErrorReporter> syncErrorReporter;
    std::shared_ptr<ConnectivityMonitor> connectivity;
    std::shared_ptr<NotesDisplaySettings> notesDisplaySettings;
    std::shared_ptr<AudioSourceResolver> audioSourceResolver;
    std::shared_ptr<NativeMeetingDetector> meetingDetector;
    std::shared_ptr<NativeMeetingNotifications> meetingNotifications;
    // Drives the host's meeting watcher: on while detection is enabled.
    std::shared_ptr<MeetingSettings> meetingSettings;
    // Meetings: microphone and system audio through the host, saved as voice notes.
    std::shared_ptr<RecordingController> meetingRecordingController;
    std::shared_ptr<NoteDraftController> meetingDraftController;
    std::shared_ptr<VoiceNoteRecordingFlow> meetingRecordingFlow;
    // Export and the engine's share dialog: the root screen shows the dialog for
    // the share sheet, and the detail screens export through the exporter.
    std::shared_ptr<Exporter> exporter;
    std::shared_ptr<LinuxShareSheet> shareSheet;
    // The cloud AI choice the consent dialog stores, and the recordings' timers (the
    // new-note sheet's start check).
    std::shared_ptr<SecureCloudAiPreferenceStore> cloudAiPreference;
    std::shared_ptr<RecordingTimers> recordingTimers;

    static AppDependencies bootstrap(BootstrapOptions options = {});
};

} // namespace ketravo
