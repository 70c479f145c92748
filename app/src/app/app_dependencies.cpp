#include "app/app_dependencies.h"

#include "data/app_database.h"
#include "export/exporter.h"
#include "export/linux_share_sheet.h"
#include "export/share_actions.h"
#include "sync/job_runner.h"
#include "sync/platform_connectivity_monitor.h"
#include "sync/sync_coordinator.h"
#include "sync/sync_error_reporter.h"

#include <QDBusConnection>
#include <QStandardPaths>

namespace ketravo {

namespace {

constexpr int maxJobAttempts = 5;

// Taken once for the whole process, so that both engines' queues tell a job
// claimed by a process that died from one the other engine is running.
QDateTime processStartedAt()
{
    static const QDateTime startedAt = QDateTime::currentDateTime();
    return startedAt;
}

// Every service of one engine, in the order it is built; members are destroyed
// in the reverse order, after everything that refers to them.
struct ServiceGraph
{
    explicit ServiceGraph(const BootstrapOptions& options)
        : connectivity(std::make_unique<PlatformConnectivityMonitor>())
        , database(AppDatabase::defaultFilePath())
        , jobQueue(database, maxJobAttempts, processStartedAt())
        , jobRunner(jobQueue, jobHandlers(),
                    [this](const SyncJob& job, const std::exception_ptr& error) {
                        syncErrorReporter.reportJobFailure(job, error);
                    })
        , syncCoordinator(*connectivity, jobRunner)
        , shareActions(processLauncher, clipboard, QDBusConnection::sessionBus())
        , shareSheet(shareActions)
        , exporter(shareSheet, QStandardPaths::writableLocation(QStandardPaths::TempLocation))
    {
        if (options.startSync) {
            syncCoordinator.start();
        }
    }

    // The notes and tasks repositories register their handlers here; until then a
    // job of any type fails with "no handler for <type>".
    static JobRunner::Handlers jobHandlers() { return {}; }

    std::unique_ptr<ConnectivityMonitor> connectivity;
    AppDatabase database;
    JobQueue jobQueue;
    SyncErrorReporter syncErrorReporter;
    JobRunner jobRunner;
    SyncCoordinator syncCoordinator;
    QProcessLauncher processLauncher;
    SystemClipboardWriter clipboard;
    ShareActions shareActions;
    LinuxShareSheet shareSheet;
    Exporter exporter;
};

} // namespace

AppDependencies AppDependencies::bootstrap(BootstrapOptions options)
{
    AppConfig config = AppConfig::fromEnvironment();
    auto graph = std::make_shared<ServiceGraph>(options);
    return AppDependencies{
        std::move(config),
        std::shared_ptr<SyncCoordinator>(graph, &graph->syncCoordinator),
        std::shared_ptr<SyncErrorReporter>(graph, &graph->syncErrorReporter),
        std::shared_ptr<ConnectivityMonitor>(graph, graph->connectivity.get()),
        std::shared_ptr<Exporter>(graph, &graph->exporter),
        std::shared_ptr<LinuxShareSheet>(graph, &graph->shareSheet),
    };
}

} // namespace ketravo
