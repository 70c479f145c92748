#pragma once
// The notebooks that notes are filed in, local first: a new notebook is a pendingPush row
// whose push job creates it on the server; a rename reaches the server first once the
// notebook is there; a pull adopts the server's list by server uid (container_sync.h).
// NotesRepository owns one and offers its operations.

#include "core/change_stream.h"
#include "data/app_database.h"
#include "notes/notes_api.h"
#include "sync/container_sync.h"
#include "sync/job_queue.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ketravo {

class Notebooks
{
public:
    using Clock = std::function<QDateTime()>;

    // All three outlive the notebooks; `owner` names the owner in the error of a
    // coroutine that outlives it (a literal).
    Notebooks(HttpNotesApi& api, AppDatabase& database, JobQueue& queue, Clock now,
              const char* owner);

    QCoro::Task<Notebook> create(QString name);
    QCoro::Task<void> rename(QString id, QString name);
    QCoro::Task<std::optional<Notebook>> byId(QString id);
    // By name.
    std::unique_ptr<ChangeStream<std::vector<Notebook>>> watchAll();

    // Job handlers; each fails by throwing, for the queue to retry.
    QCoro::Task<void> handlePushJob(SyncJob job);
    QCoro::Task<void> handlePullJob(SyncJob job);

    QCoro::Task<void> push(QString notebookId);
    QCoro::Task<void> pull();
    QCoro::Task<void> resyncPending();
    QCoro::Task<void> requestPull();

private:
    QCoro::Task<void> _recordPush(QString id);
    QCoro::Task<void> _recordPushAgain(QString id);

    HttpNotesApi& _api;
    JobQueue& _queue;
    ContainerSync<NotebooksTable> _containers;
};

} // namespace ketravo
