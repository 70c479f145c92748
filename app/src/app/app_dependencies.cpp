#include "app/app_dependencies.h"

#include "app/service_parts.h"
#include "core/detached_task.h"

#include <type_traits>

namespace ketravo {

namespace {

// Every service of one engine, part by part in the order they are built, and the wiring
// between parts that no single part owns: the session hooks, the start of sync and the
// pick-up of what a crash left behind.
struct ServiceGraph
{
    ServiceGraph(const AppConfig& config, const BootstrapOptions& options)
        : server(config)
        , accounts(server)
        , storage()
        , notes(server, storage)
        , tasks(server, storage)
        , sync(server, storage, notes, tasks)
        , host(options.messenger)
        , transcription(server, notes, host)
        , recording(storage, notes, transcription, sync)
        , meetings(host, storage, notes, transcription, sync, recording)
        , exporting()
    {
        server.apiClient.setRefreshSession(
            [this] { return accounts.authRepository.refreshSession(); });
        accounts.authRepository.setClearLocalData([this] { return clearUserData(); });
        if (options.startSync) {
            sync.coordinator.start();
        }
        accounts.authRepository.setFlushPendingSync([this] { return sync.coordinator.flush(); });
        // One engine picks up what a crash left behind, before anything records there.
        if (options.startSync) {
            startDetached(recoverRecordings(meetings.leftovers.find()),
                          QStringLiteral("RecordingRecovery"), QStringLiteral("recovery"));
        }
    }

    // Nothing of the ended session may land after the tables are emptied: the drain in
    // progress (a pull still merging) and the events being applied finish first, and
    // the runner holds still until the data is gone.
    QCoro::Task<void> clearUserData()
    {
        co_await sync.jobRunner.stop();
        sync.realtime.stop();
        co_await sync.realtime.eventsApplied();
        try {
            co_await storage.database.clearAllUserData();
        } catch (...) {
            sync.jobRunner.resume();
            throw;
        }
        sync.jobRunner.resume();
    }

    // The meetings are looked for by the caller, before this run can record one; they come
    // last, as finishing a long one takes a while.
    QCoro::Task<void> recoverRecordings(QStringList leftoverMeetingIds)
    {
        // Named tasks: see core/named_task.h.
        QCoro::Task<int> recovering = recording.recovery.recover();
        const int recordings = co_await std::move(recovering);
        QCoro::Task<int> recoveringMeetings =
            meetings.recovery.recover(std::move(leftoverMeetingIds));
        const int meetingsRecovered = co_await std::move(recoveringMeetings);
        if (recordings + meetingsRecovered > 0) {
            QCoro::Task<void> draining = sync.coordinator.drainNow();
            co_await std::move(draining);
        }
    }

    ServerPart server;
    AccountsPart accounts;
    StoragePart storage;
    NotesPart notes;
    TasksPart tasks;
    SyncPart sync;
    HostPart host;
    TranscriptionPart transcription;
    RecordingPart recording;
    MeetingsPart meetings;
    ExportPart exporting;
};

} // namespace

AppDependencies AppDependencies::bootstrap(BootstrapOptions options)
{
    AppConfig config = options.config.value_or(AppConfig::fromEnvironment());
    auto graph = std::make_shared<ServiceGraph>(config, options);
    // Each field shares the whole graph.
    const auto share = [&graph](auto& service) {
        using Service = std::remove_reference_t<decltype(service)>;
        return std::shared_ptr<Service>(graph, &service);
    };
    return AppDependencies{
        std::move(config),
        share(graph->accounts.authController),
        share(graph->notes.repository),
        share(graph->sync.coordinator),
        share(graph->transcription.policy),
        share(graph->recording.controller),
        share(graph->tasks.repository),
        share(graph->recording.draft),
        share(graph->recording.flow),
        share(graph->sync.realtime),
        share(graph->sync.errorReporter),
        share(*graph->server.connectivity),
        share(graph->notes.displaySettings),
        share(graph->notes.audioSourceResolver),
        share(graph->meetings.detector),
        share(graph->meetings.notifications),
        share(graph->meetings.settings),
        share(graph->meetings.recordingController),
        share(graph->meetings.draft),
        share(graph->meetings.recordingFlow),
        share(graph->exporting.exporter),
        share(graph->exporting.shareSheet),
        share(graph->notes.cloudAiPreference),
        share(graph->recording.timers),
    };
}

} // namespace ketravo
